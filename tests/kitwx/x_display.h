// A display for the GUI tests: a private Xvfb on a free display number when Xvfb is installed (so the
// tests see the same screen everywhere), else the DISPLAY the tests were started with.
#pragma once

#include <string>

namespace kitwx_test {

struct XDisplay {
  bool available = false;
  bool privateServer = false;  // our own Xvfb: a black, empty 1280x800 screen
  std::string name;            // ":N"
  std::string whyNot;          // when not available
};

// Started once per process; later calls give the same display.
const XDisplay& TestDisplay();

// Runs a shell command on the test display; its standard output, and whether it exited with 0.
bool RunCommand(const std::string& command, std::string* output = nullptr);

}  // namespace kitwx_test
