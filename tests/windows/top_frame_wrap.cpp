// Writes the page script of one file as the web view host wraps it for the top frame alone into
// another: top_frame_wrap <script> <wrapped>. top-frame.mjs runs the result in node as a top frame
// and as a child frame (files, since the emulator gives the program no standard input).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/windows/webview_rules.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::ifstream in(std::filesystem::path(argv[1]), std::ios::binary);
  const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && !in) return 3;
  std::ofstream out(std::filesystem::path(argv[2]), std::ios::binary);
  out << obrin::windows::top_frame_only(script);
  return out.good() ? 0 : 1;
}
