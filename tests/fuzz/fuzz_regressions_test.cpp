// Usage: fuzz_regressions_test DIR
// Replays every input in DIR that once found a fault: *.request files are
// requests whose files all compile, held to every oracle; *.raw files are
// any bytes the plugin must answer without crashing.
#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "oracles.h"

namespace {

bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_regressions_test DIR\n";
    return 2;
  }
  const std::string dir = argv[1];
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* entry = readdir(d)) {
      const std::string name = entry->d_name;
      if (ends_with(name, ".request") || ends_with(name, ".raw")) {
        names.push_back(name);
      }
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  int failed = 0;
  for (const std::string& name : names) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    std::string fault;
    if (ends_with(name, ".raw")) {
      std::string response;
      run_plugin(data.str(), &response, &fault);
      fault.clear();
    } else {
      google::protobuf::compiler::CodeGeneratorRequest request;
      fault = request.ParseFromString(data.str())
                  ? check_request(request, true).fault
                  : "does not parse as a request";
    }
    std::cout << (fault.empty() ? "ok      " : "FAILED  ") << name
              << (fault.empty() ? "" : ": " + fault) << "\n";
    failed += !fault.empty();
  }
  return failed == 0 ? 0 : 1;
}
