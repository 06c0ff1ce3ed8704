/*
 * Checks the helpers that turn .proto names into C++ names, the rule for which methods a service
 * may have, and the encoding of the zeb options. The naming tests are tables of input and expected
 * output, and a failing row prints its input. The method tests need real descriptors, so their
 * fixture builds a small file for each list of names and hands the resulting methods to the
 * validity check. The schema tests call no helper: they use the generated option classes directly,
 * fixing defaults and exact bytes.
 */
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>

#include "util.h"
#include "zeb_option.pb.h"

namespace zeb_codegen {
namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptorProto;
using google::protobuf::MethodDescriptor;
using google::protobuf::ServiceDescriptor;

// One suffix is removed at most, so a.proto.protodevel keeps its inner .proto. The dot is part of
// the suffix: .proto becomes empty, while proto stays whole.
TEST(StripProto, RemovesTheSuffixProtocRemoves) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"x.proto", "x"},
      {"a/b/echo.proto", "a/b/echo"},
      {"x.protodevel", "x"},
      {"x.protolevel", "x.protolevel"},
      {"a.proto.protodevel", "a.proto"},
      {"proto", "proto"},
      {".proto", ""},
      {"x.prot", "x.prot"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strip_proto(c.in), c.out) << c.in;
  }
}

// The names of protoc's per-file symbols that the service classes refer to:
// any other spelling fails to compile or link.
TEST(FileIdentifier, SpellsProtocsFileSymbols) {
  // Letters and digits stay; any other byte becomes an underscore and its lower-case hex value
  // without padding, so a tab gives _9. The underscore is escaped too, as _5f, and a two-byte
  // character gives two escapes.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"echo.proto", "echo_2eproto"},
      {"demo/echo.proto", "demo_2fecho_2eproto"},
      {"a-b_c/D9.protodevel", "a_2db_5fc_2fD9_2eprotodevel"},
      {"tab\t.proto", "tab_9_2eproto"},
      {"\xc3\xa9.proto", "_c3_a9_2eproto"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_identifier(c.in), c.out) << c.in;
  }
}

// Dots are replaced one by one, so two in a row give four colons and a leading dot becomes a
// leading ::.
TEST(DotsToColons, ReplacesEveryDot) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"pkg.sub.EchoRequest", "pkg::sub::EchoRequest"},
      {"EchoRequest", "EchoRequest"},
      {"a..b", "a::::b"},
      {".a.", "::a::"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dots_to_colons(c.in), c.out) << c.in;
  }
}

// An ASCII capital is lowered and gets an underscore before it unless it comes first. An
// underscore already there does not prevent the new one, hence A_B gives a__b. The characters @
// and [ sit just outside A to Z in ASCII and test both ends of the range.
TEST(StringFormat, CamelToSnake) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"EchoService", "echo_service"},
      {"ImageClassifyService", "image_classify_service"},
      {"ABCService", "a_b_c_service"},
      {"service2Go", "service2_go"},
      {"already_snake", "already_snake"},
      {"", ""},
      {"A", "a"},
      {"AB", "a_b"},
      {"aB", "a_b"},
      {"A_B", "a__b"},
      {"@[Z", "@[_z"},
      // A non-ASCII capital is left alone and gets no separator.
      {"\xC3\x84pfel", "\xC3\x84pfel"},
  };
  for (const auto& c : cases) {
    // string_format changes its argument in place, so it works on a copy and c.in remains for the
    // failure message.
    std::string s = c.in;
    string_format(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

// Builds a service with the given method names in a fresh pool.
class ServiceMethods : public ::testing::Test {
 protected:
  std::vector<const MethodDescriptor*> methods(
      const std::vector<std::string>& names) {
    FileDescriptorProto file;
    // One test may call this several times on the same pool, which refuses a conflicting file name
    // or symbol. The number keeps them apart: the first call builds m1.proto in package p1, the
    // second m2.proto in p2.
    ++count_;
    file.set_name("m" + std::to_string(count_) + ".proto");
    file.set_package("p" + std::to_string(count_));
    file.add_message_type()->set_name("M");
    auto* service = file.add_service();
    service->set_name("S");
    for (const std::string& name : names) {
      auto* method = service->add_method();
      method->set_name(name);
      method->set_input_type("M");
      method->set_output_type("M");
    }
    const auto* fd = pool_.BuildFile(file);
    if (fd == nullptr) {
      // ASSERT macros cannot be used in a function that returns a value, so the failure is
      // recorded here and an empty list returned.
      ADD_FAILURE() << "descriptor did not build";
      return {};
    }
    // The returned pointers refer to descriptors owned by pool_, so they are valid only while the
    // fixture lives.
    return service_methods(fd->service(0));
  }

 private:
  DescriptorPool pool_;
  int count_ = 0;
};

// Order is free, but the count and the case of the names are not: a third method, or Debug for
// debug, makes the list invalid.
TEST_F(ServiceMethods, ExactlyInferenceAndDebugInEitherOrder) {
  const struct {
    std::vector<std::string> names;
    bool valid;
  } cases[] = {
      {{"inference", "debug"}, true},
      {{"debug", "inference"}, true},
      {{}, false},
      {{"inference"}, false},
      {{"inference", "debug", "other"}, false},
      {{"inference", "Debug"}, false},
      {{"Inference", "debug"}, false},
      {{"inference", "other"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(valid_service_method(methods(c.names)), c.valid)
        << ::testing::PrintToString(c.names);
  }
}

TEST_F(ServiceMethods, DuplicateNamesAreInvalid) {
  // A pool rejects two methods of one name, so build the list by hand.
  std::vector<const MethodDescriptor*> ms = methods({"inference", "debug"});
  // The list still has two entries, both now inference, so checking the length alone, or that each
  // name is an allowed one, would wrongly accept it.
  ms[1] = ms[0];
  EXPECT_FALSE(valid_service_method(ms));
}

// GetExtension on an unset extension returns its default value, so the flags can be read without
// first asking whether the option is present.
TEST(Schema, AbsentOptionReadsAsBothFlagsFalse) {
  google::protobuf::ServiceOptions options;
  const zeb::TorvelServiceOption& value = options.GetExtension(zeb::options);
  EXPECT_FALSE(value.generate_impl());
  EXPECT_FALSE(value.generate_stub());
  google::protobuf::FieldOptions field_options;
  EXPECT_FALSE(field_options.GetExtension(zeb::pack_on));
}

TEST(Schema, StubAloneSerializesToTwoBytes) {
  zeb::TorvelServiceOption value;
  value.set_generate_stub(true);
  // The byte 0x10 is field 2 with wire type varint (2 * 8 + 0) and 0x01 is true. The unset
  // generate_impl adds no bytes.
  EXPECT_EQ(value.SerializeAsString(), std::string("\x10\x01", 2));
}

TEST(Schema, OptionBytesParseAsTypedExtensions) {
  // Field 80000, length-delimited, holding generate_stub = true.
  google::protobuf::ServiceOptions options;
  // The tag's three bytes decode as 2 + 8 * 128 + 39 * 16384 = 640002, which is 80000 * 8 + 2.
  // Then come the length 2 and the two bytes of the test above.
  ASSERT_TRUE(options.ParseFromString(std::string("\x82\x88\x27\x02\x10\x01", 6)));
  EXPECT_TRUE(options.GetExtension(zeb::options).generate_stub());
  EXPECT_FALSE(options.GetExtension(zeb::options).generate_impl());
  // An extension the parser did not recognise would be kept as an unknown field, so zero shows
  // that the bytes were read as the typed option.
  EXPECT_EQ(options.unknown_fields().field_count(), 0);

  google::protobuf::FieldOptions field_options;
  field_options.SetExtension(zeb::pack_on, true);
  google::protobuf::FieldOptions parsed;
  ASSERT_TRUE(parsed.ParseFromString(field_options.SerializeAsString()));
  EXPECT_TRUE(parsed.GetExtension(zeb::pack_on));
}

}  // namespace
}  // namespace zeb_codegen
