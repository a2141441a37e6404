/*
 * Hands the arguments, the standard streams and whether stderr is a terminal to VcpkMain; its
 * result becomes the exit code.
 */
#include <iostream>

#include "platform/arguments.h"
#include "platform/console.h"
#include "tools/vcpk/vcpk.h"

int main(int argc, char** argv) {
  return varnlode::VcpkMain(platform::CommandLineArguments(argc, argv), std::cout, std::cerr,
                            platform::StandardErrorIsTerminal());
}
