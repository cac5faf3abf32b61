#pragma once
// Shared pieces of the tests of the diagnosis and proxy windows and of the main dialog's diagnosis
// loop: the ways out of a window, the texts it shows, its controls found by their text, and a
// diagnosis window filled from a stored reply.
#include "diagnosis/frmDiagnosis.h"
#include "tests/diagnosis/diagnosis_test_support.h"
#include "tests/support/call_site.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarquel::test {

enum class way { enter, escape, close_box };

inline void leave(HWND window, way out) {
    switch (out) {
    case way::enter:
        ::PostMessageW(window, WM_KEYDOWN, VK_RETURN, 0);
        break;
    case way::escape:
        ::PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
        break;
    case way::close_box:
        ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    }
}

// The shown text of every visible control of `window`.
inline std::vector<std::wstring> shown_texts(HWND window) {
    std::vector<std::wstring> texts;
    for (const control_info& item : list_controls(window))
        if (item.visible && !item.text.empty())
            texts.push_back(item.text);
    return texts;
}

inline bool shows(const std::vector<std::wstring>& texts, const std::wstring& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

inline HWND control_of(HWND window, const std::wstring& text, call_site at = {}) {
    return control_with_text(window, text, at).handle;
}

// The text box after the label `label` (the boxes have no text of their own to find them by).
inline HWND box_after(HWND window, const std::wstring& label, call_site at = {}) {
    const auto controls = list_controls(window);
    for (std::size_t i = 0; i + 1 < controls.size(); ++i)
        if (controls[i].text == label)
            for (std::size_t k = i + 1; k < controls.size(); ++k)
                if (controls[k].class_name == L"Edit")
                    return controls[k].handle;
    ADD_FAILURE_AT(at.file, at.line) << "no text box after the label";
    return nullptr;
}

class DiagnosisWindows : public testing::Test {
  protected:
    void SetUp() override {
        reset_user_state();
        error.NotificationURL = L"http://site.example/notify";
        stored = fresh_stored_file(typical_error_signature);
    }
    void TearDown() override {
        ::DeleteFileW(stored.c_str());
        reset_user_state();
        modMain().DiagnosisSession.set(nullptr);
    }

    // A diagnosis window filled from `reply` as the stored diagnosis of today; the caller asserts
    // that it was.
    [[nodiscard]] testing::AssertionResult fill(frmDiagnosis& diagnosis, const std::string& reply) {
        if (const testing::AssertionResult stored_now = store_diagnosis(stored, reply, 0);
            !stored_now)
            return stored_now;
        error.Diagnosis = wide(reply);
        diagnosis.load();
        if (!diagnosis.Diagnose(error, stored))
            return testing::AssertionFailure() << "the stored diagnosis is not shown";
        return testing::AssertionSuccess();
    }

    application_settings settings{{L"OfferRetry", L"True"}};
    ErrorRecord error = typical_error();
    std::wstring stored;
};

} // namespace tarquel::test
