// The other process of the platform tests.
//   echo ROOT CLASS TITLE         window that answers each message M by posting M+1 (same
//                                 parameters) to the window "Test"/"Reply"; WM_COMMAND 1000 ends it
//   regwrite ROOT KEY PREFIX N    writes the 4-byte values PREFIX0..PREFIX<N-1> = 0..N-1
//   regread ROOT KEY NAME         prints the 4-byte value NAME, or "missing"
//   msgbox ROOT TEXT STYLE...     shows boxes (styles as numbers) and prints each answer's name
//   catstdin FILE                 copies standard input to FILE, then writes QV_ROOT after it
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/msgbox.h"
#include "platform/registry.h"
#include "platform/window.h"

using namespace platform;

namespace {

int echo(const Root& root, const std::string& cls, const std::string& title) {
  std::string error;
  auto window = Window::create(root, cls, title, &error);
  if (!window) {
    std::fprintf(stderr, "peer: %s\n", error.c_str());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  // Bounded so that a failing test never leaves the peer behind for long.
  for (int waits = 0; waits < 600; ++waits) {
    if (!window->wait(100)) continue;
    Message m;
    while (window->peek(m)) {
      if (m.message == WM_COMMAND && (m.wparam & 0xFFFF) == 1000) return 0;
      postMessage(root, "Test", "Reply", Message{m.message + 1, m.wparam, m.lparam});
    }
  }
  return 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string cmd = argv[1];
  if (cmd == "echo" && argc == 5) return echo(Root{argv[2]}, argv[3], argv[4]);
  if (cmd == "regwrite" && argc == 6) {
    Registry reg(registryFile(Root{argv[2]}));
    RegKey key;
    if (reg.createKey(argv[3], key) != RegResult::ok) return 1;
    int n = std::atoi(argv[5]);
    for (int i = 0; i < n; ++i)
      if (reg.setDword(key, std::string(argv[4]) + std::to_string(i), static_cast<uint32_t>(i)) != RegResult::ok) {
        std::fprintf(stderr, "peer: %s\n", reg.lastError().c_str());
        return 1;
      }
    return 0;
  }
  if (cmd == "regread" && argc == 5) {
    Registry reg(registryFile(Root{argv[2]}));
    RegKey key;
    std::optional<uint32_t> v;
    if (reg.openKey(argv[3], key) == RegResult::ok) v = reg.readDword(key, argv[4]);
    if (v)
      std::printf("%u\n", *v);
    else
      std::printf("missing\n");
    return 0;
  }
  if (cmd == "msgbox" && argc >= 4) {
    Root root{argv[2]};
    auto boxes = MessageBoxes::fromEnvironment(root, "peer");
    for (int i = 4; i < argc; ++i)
      std::printf("%s\n", answerName(boxes.show("Peer", argv[3], static_cast<uint32_t>(std::atoi(argv[i])))));
    return 0;
  }
  if (cmd == "catstdin" && argc == 3) {
    std::ofstream out(argv[2], std::ios::binary);
    char buf[4096];
    while (std::cin.read(buf, sizeof buf) || std::cin.gcount() > 0) out.write(buf, std::cin.gcount());
    const char* root = std::getenv("QV_ROOT");
    out << "|" << (root ? root : "");
    return 0;
  }
  return 2;
}
