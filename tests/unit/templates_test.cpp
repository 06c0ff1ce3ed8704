// Every template of the emitters against the variables its emitter binds:
// the generator run on every fixture, in both modes, prints each template at
// least once, and never with a variable that nothing binds. A binary of its
// own, so that only these runs count.
#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/compiler/importer.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>

#include "protobuf_compat.h"
#include "text_printer.h"
#include "zeb_code_generator.h"

namespace zeb_codegen {
namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptor;
using google::protobuf::compiler::DiskSourceTree;
using google::protobuf::compiler::SourceTreeDescriptorDatabase;
using google::protobuf::io::StringOutputStream;
using google::protobuf::io::ZeroCopyOutputStream;

// Keeps what the generator writes, anywhere.
class Context : public google::protobuf::compiler::GeneratorContext {
 public:
  ZeroCopyOutputStream* Open(const std::string& filename) override {
    return OpenForInsert(filename, std::string());
  }
  ZeroCopyOutputStream* OpenForInsert(const std::string&,
                                      const std::string&) override {
    texts_.emplace_back();
    return new StringOutputStream(&texts_.back());
  }

 private:
  std::deque<std::string> texts_;
};

// The fixtures' names below tests/protos.
std::vector<std::string> fixtures() {
  std::vector<std::string> names;
  const std::filesystem::path root(ZEB_TEST_PROTOS);
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".proto" || ext == ".protodevel") {
      names.push_back(entry.path().lexically_relative(root).generic_string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Templates, EachIsPrintedOnTheFixturesWithEveryVariableBound) {
  // The emitters' templates: those that exist before any test makes one.
  const std::vector<const Template*> templates = Template::all();
  ASSERT_GT(templates.size(), 10u);
  const std::vector<std::string> names = fixtures();
  ASSERT_GT(names.size(), 10u);

  // Absolute paths as the system takes them: with their drive on Windows.
  DiskSourceTree tree;
  tree.MapPath("", std::filesystem::absolute(ZEB_TEST_PROTOS).string());
  tree.MapPath("", std::filesystem::absolute(ZEB_SCHEMA_DIR).string());
  tree.MapPath("", std::filesystem::absolute(ZEB_PROTOBUF_PROTO_DIR).string());
  SourceTreeDescriptorDatabase database(&tree);
  const ZebCodeGenerator generator;
  int generated = 0;
  for (const std::string& name : names) {
    // A pool for each fixture: fixtures of different folders may define the
    // same names.
    DescriptorPool pool(&database);
    std::string failure;
    ASSERT_TRUE(protobuf_compat::prepare_pool(generator, &pool, &failure))
        << failure;
    // Files this protobuf cannot read (editions before 27) are left out, as
    // protoc leaves them out.
    const FileDescriptor* file = pool.FindFileByName(name);
    if (file == nullptr) continue;
    for (const char* parameter : {"", "standalone"}) {
      Context context;
      std::string error;
      const bool ok = generator.Generate(file, parameter, &context, &error);
      EXPECT_EQ(error.find("internal error"), std::string::npos)
          << name << " (" << parameter << "): " << error;
      generated += ok ? 1 : 0;
    }
  }
  EXPECT_GT(generated, 20);
  for (const Template* t : templates) {
    EXPECT_TRUE(t->printed()) << "the template at " << t->where()
                              << " is printed for no fixture";
  }
}

}  // namespace
}  // namespace zeb_codegen
