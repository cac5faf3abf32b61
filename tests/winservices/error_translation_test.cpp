#include "winservices/error_translation.h"

#include <gtest/gtest.h>
#include <oleauto.h>

#include <new>
#include <stdexcept>
#include <string>

namespace tarquel {
namespace {

TEST(ErrorTranslation, ErrorNumbersAndTheirHresults) {
    const struct {
        std::int32_t number;
        std::uint32_t hresult;
    } cases[] = {
        {5, 0x800A0005u}, {438, 0x800A01B6u},   {65535, 0x800AFFFFu},
        {0, 0x80004005u}, {65536, 0x80004005u}, {-2147024882, 0x8007000Eu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "number " << c.number);
        EXPECT_EQ(static_cast<HRESULT>(c.hresult), hresult_from_error_number(c.number));
    }
}

TEST(ErrorTranslation, ScriptErrorNumbersOfAutomationFailures) {
    const struct {
        std::uint32_t hresult;
        std::int32_t script_number;
        std::int32_t carried_number;
    } cases[] = {
        {0x800A01ADu, 429, 429},
        {0x8002000Bu, 9, static_cast<std::int32_t>(0x8002000Bu)},   // DISP_E_BADINDEX
        {0x8002000Du, 10, static_cast<std::int32_t>(0x8002000Du)},  // DISP_E_ARRAYISLOCKED
        {0x80020003u, 438, static_cast<std::int32_t>(0x80020003u)}, // DISP_E_MEMBERNOTFOUND
        {0x80020006u, 438, static_cast<std::int32_t>(0x80020006u)}, // DISP_E_UNKNOWNNAME
        {0x8002000Eu, 450, static_cast<std::int32_t>(0x8002000Eu)}, // DISP_E_BADPARAMCOUNT
        {0x80004002u, 430, static_cast<std::int32_t>(0x80004002u)}, // E_NOINTERFACE
        {0x8007000Eu, 7, static_cast<std::int32_t>(0x8007000Eu)},   // E_OUTOFMEMORY
        {0x80004005u, static_cast<std::int32_t>(0x80004005u),
         static_cast<std::int32_t>(0x80004005u)}, // E_FAIL has no number of its own
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "HRESULT " << std::hex << c.hresult);
        EXPECT_EQ(c.script_number, script_error_number(static_cast<HRESULT>(c.hresult)));
        EXPECT_EQ(c.carried_number, error_number_from_hresult(static_cast<HRESULT>(c.hresult)));
    }
}

HRESULT CALLBACK fill_in_late(EXCEPINFO* exception) {
    exception->bstrDescription = ::SysAllocString(L"Filled in late");
    exception->scode = static_cast<HRESULT>(0x800A0034u);
    return S_OK;
}

TEST(ErrorTranslation, ExceptionInfoRunsItsDeferredFillIn) {
    unique_excepinfo exception;
    exception.get()->pfnDeferredFillIn = fill_in_late;
    try {
        raise_invoke_failure(DISP_E_EXCEPTION, exception);
        FAIL() << "raised nothing";
    } catch (const runtime_error& error) {
        EXPECT_EQ(52, error.number());
        EXPECT_EQ(L"Filled in late", error.description());
        EXPECT_EQ(L"", error.source());
    }
}

TEST(ErrorTranslation, ExceptionInfoWithoutScodeGivesItsCodeAsRunTimeError) {
    EXCEPINFO exception{};
    exception.wCode = 1004;
    EXPECT_EQ(static_cast<HRESULT>(0x800A03ECu), hresult_from_exception_info(exception));
    unique_excepinfo bare;
    try {
        raise_invoke_failure(E_NOINTERFACE, bare);
        FAIL() << "raised nothing";
    } catch (const runtime_error& error) {
        EXPECT_EQ(static_cast<std::int32_t>(E_NOINTERFACE), error.number());
        EXPECT_EQ(L"Automation error", error.description());
    }
}

template <typename Raise> runtime_error error_of(Raise raise_it) {
    try {
        raise_it();
    } catch (...) {
        return current_runtime_error();
    }
    return runtime_error(0, L"", L"raised nothing");
}

TEST(ErrorTranslation, EveryExceptionKeepsWhatItKnows) {
    const runtime_error own =
        error_of([] { throw runtime_error(53, L"Source", L"File not found"); });
    EXPECT_EQ(53, own.number());
    EXPECT_EQ(L"Source", own.source());
    EXPECT_EQ(L"File not found", own.description());

    const runtime_error memory = error_of([] { throw std::bad_alloc(); });
    EXPECT_EQ(7, memory.number());
    EXPECT_EQ(L"Out of memory", memory.description());

    const runtime_error standard = error_of([] { throw std::length_error("queue too long"); });
    EXPECT_EQ(5, standard.number());
    EXPECT_EQ(L"Invalid procedure call or argument: queue too long", standard.description());

    const runtime_error unknown = error_of([] { throw 42; });
    EXPECT_EQ(5, unknown.number());
    EXPECT_EQ(L"Invalid procedure call or argument", unknown.description());
}

// What the process writes to the debugger output while the note is watched: the system raises
// each text as an exception that a vectored handler sees before anything else does.
class debugger_output {
  public:
    debugger_output() : handler_(::AddVectoredExceptionHandler(1, &debugger_output::note)) {
        texts() = {};
    }
    debugger_output(const debugger_output&) = delete;
    debugger_output& operator=(const debugger_output&) = delete;
    ~debugger_output() { ::RemoveVectoredExceptionHandler(handler_); }
    static std::string& texts() {
        static std::string written;
        return written;
    }

  private:
    static LONG CALLBACK note(EXCEPTION_POINTERS* exception) {
        const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
        if (record.ExceptionCode == DBG_PRINTEXCEPTION_C && record.NumberParameters >= 2)
            texts() += reinterpret_cast<const char*>(record.ExceptionInformation[1]);
        return EXCEPTION_CONTINUE_SEARCH;
    }
    void* handler_;
};

TEST(ErrorTranslation, AnUnknownExceptionIsNotedWithTheHandlerThatMetIt) {
    const debugger_output output;
    ASSERT_EQ(5, error_of([] { throw 42; }).number());
    EXPECT_NE(std::string::npos, debugger_output::texts().find("exception of unknown type"))
        << debugger_output::texts();
    EXPECT_NE(std::string::npos, debugger_output::texts().find("error_translation_test.cpp"))
        << debugger_output::texts();
    debugger_output::texts().clear();
    error_of([] { throw std::length_error("known"); });
    EXPECT_EQ("", debugger_output::texts());
}

TEST(ErrorTranslation, InvokeReportsAFailureInItsExceptionInfo) {
    unique_excepinfo exception;
    HRESULT hr = S_OK;
    try {
        throw std::out_of_range("item 7");
    } catch (...) {
        hr = invoke_result_from_current_exception(exception.get());
    }
    EXPECT_EQ(DISP_E_EXCEPTION, hr);
    EXPECT_EQ(static_cast<HRESULT>(0x800A0005u), exception.get()->scode);
    EXPECT_EQ(0, exception.get()->wCode);
    ASSERT_NE(nullptr, exception.get()->bstrDescription);
    EXPECT_STREQ(L"Invalid procedure call or argument: item 7", exception.get()->bstrDescription);

    try {
        throw runtime_error(13, L"", L"Type mismatch");
    } catch (...) {
        EXPECT_EQ(static_cast<HRESULT>(0x800A000Du), invoke_result_from_current_exception(nullptr));
    }
    unique_excepinfo untouched;
    try {
        throw std::bad_alloc();
    } catch (...) {
        EXPECT_EQ(E_OUTOFMEMORY, invoke_result_from_current_exception(untouched.get()));
    }
    EXPECT_EQ(nullptr, untouched.get()->bstrDescription);
    EXPECT_EQ(0, untouched.get()->scode);
}

} // namespace
} // namespace tarquel
