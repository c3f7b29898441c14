// The program's window as the commands reach it: brought forward for a click on a notice,
// closed before an update. The shell's window implements it and hands itself to the Api.
#pragma once

namespace bridge {

class WindowControl {
  public:
    virtual ~WindowControl() = default;
    // Shows the window in front of the others, as far as the desktop lets it. Never throws.
    virtual void bring_forward() noexcept = 0;
    // Closes the window and its browser. Never throws.
    virtual void close() noexcept = 0;
};

}  // namespace bridge
