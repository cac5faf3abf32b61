#pragma once
// A listener to the steps of a longer operation, told as each step ends, so that a benchmark can
// see where the operation's time goes. Operations mark their steps only while one listens.
namespace tarquel {

class step_trace {
  public:
    // `step` names what has just ended; the text lives as long as the program.
    virtual void step_ended(const wchar_t* step) noexcept = 0;

  protected:
    ~step_trace() = default;
};

// Tells `trace`, when there is one, that `step` has ended.
inline void mark_step(step_trace* trace, const wchar_t* step) noexcept {
    if (trace)
        trace->step_ended(step);
}

} // namespace tarquel
