// A server that reaches its services only through the registries, as a
// serving binary does: nothing here names a generated class, so the
// generated object files are linked only if the build keeps them whole.
// Prints what the registries hold and exits non-zero unless each holds the
// count given as the first argument.
#include <cstdio>
#include <cstdlib>

#include "factory.h"
#include "framework/service_manager.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s EXPECTED_SERVICES\n", argv[0]);
    return 2;
  }
  const int expected = std::atoi(argv[1]);
  const int servers = kelvo::torvel_serving::predictor::FormatServiceManager::
                          instance()
                              .registrations();
  const int stubs = static_cast<int>(
      kelvo::torvel_serving::sdk_cpp::StubFactory::entries().size());
  std::printf("registered servers: %d, stubs: %d (expected %d each)\n",
              servers, stubs, expected);
  return servers == expected && stubs == expected ? 0 : 1;
}
