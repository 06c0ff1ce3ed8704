// Usage: proto_set_tool seed OUT_DIR REQUEST...
//        proto_set_tool export OUT_DIR INPUT...
//        proto_set_tool show INPUT
// seed: each request protoc made (dump_request.sh) as a structured input;
// export: each structured input as the request the plugin reads on standard
// input (inputs whose files do not compile are left out); show: an input's
// .proto files.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "proto_set.h"

namespace {

bool read_file(const std::string& path, std::string* data) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  *data = out.str();
  return static_cast<bool>(in);
}

bool write_file(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
  return static_cast<bool>(out);
}

std::string base_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "show" && argc == 3) {
    std::string data;
    zeb_fuzz::ProtoSet set;
    if (!read_file(argv[2], &data) || !set.ParseFromString(data)) return 1;
    for (const auto& file : proto_texts(set)) {
      std::cout << "==== " << file.first << "\n" << file.second;
    }
    return 0;
  }
  if ((mode != "seed" && mode != "export") || argc < 3) {
    std::cerr << "usage: proto_set_tool seed|export OUT_DIR FILE... | show FILE\n";
    return 2;
  }
  const std::string out_dir = argv[2];
  int written = 0;
  for (int i = 3; i < argc; ++i) {
    std::string data;
    if (!read_file(argv[i], &data)) {
      std::cerr << "cannot read " << argv[i] << "\n";
      return 1;
    }
    std::string out;
    if (mode == "seed") {
      google::protobuf::compiler::CodeGeneratorRequest request;
      if (!request.ParseFromString(data)) continue;
      out = from_request(request).SerializeAsString();
    } else {
      zeb_fuzz::ProtoSet set;
      google::protobuf::compiler::CodeGeneratorRequest request;
      std::string error;
      if (!set.ParseFromString(data) || !to_request(set, &request, &error)) {
        continue;
      }
      out = request.SerializeAsString();
    }
    if (!write_file(out_dir + "/" + base_name(argv[i]), out)) {
      std::cerr << "cannot write into " << out_dir << "\n";
      return 1;
    }
    ++written;
  }
  std::cerr << mode << ": " << written << " of " << argc - 3 << " written\n";
  return 0;
}
