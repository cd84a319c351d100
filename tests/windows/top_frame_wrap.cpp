// Writes the page script read from standard input as the web view host wraps it for the top
// frame alone; top-frame.mjs runs the result in node as a top frame and as a child frame.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "platform/windows/webview_rules.h"

int main() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  const std::string script((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  std::cout << obrin::windows::top_frame_only(script);
  return std::cout.good() ? 0 : 1;
}
