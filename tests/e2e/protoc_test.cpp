// The plugin under the real protoc: exact text for the echo example, which
// block goes where for each combination of flags, and the errors.
#include <stdio.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protobuf_compat.h"
#include "protoc_runner.h"
#include "util.h"

namespace zeb_codegen {
namespace {

using e2e::proto_insertions;
using e2e::run_protoc;

const char kServerIncludes[] =
    "#include \"common/inner_common.h\"\n"
    "#include \"framework/service.h\"\n"
    "#include \"framework/manager.h\"\n"
    "#include \"framework/service_manager.h\"\n";
const char kStubIncludes[] =
    "#include <kelvo/rpc/parallel_channel.h>\n"
    "#include \"factory.h\"\n"
    "#include \"stub.h\"\n"
    "#include \"stub_impl.h\"\n";

std::string expected(const std::string& name) {
  return e2e::read_file(std::string(ZEB_EXPECTED_DIR) + "/" + name);
}

// The file's export macro, which declares the plugin's classes.
std::string export_macro(const std::string& proto) {
  return "PROTOBUF_INTERNAL_EXPORT_" + file_identifier(proto);
}

// `text`, printed for the proto `from`, with the export macro of `to`: the
// text that `to` gets where the two files differ only in their names.
std::string with_macro_of(std::string text, const std::string& from,
                          const std::string& to) {
  const std::string macro = export_macro(from);
  for (size_t at = 0; (at = text.find(macro, at)) != std::string::npos;) {
    text.replace(at, macro.size(), export_macro(to));
  }
  return text;
}

// The expected text `name`, written for demo/echo.proto, as `proto` gets it.
std::string expected_for(const std::string& name, const std::string& proto) {
  return with_macro_of(expected(name), "demo/echo.proto", proto);
}

// True when every piece occurs in `text`, each after the one before it.
::testing::AssertionResult in_order(const std::string& text,
                                    const std::vector<std::string>& pieces) {
  size_t pos = 0;
  for (const std::string& piece : pieces) {
    const size_t found = text.find(piece, pos);
    if (found == std::string::npos) {
      return ::testing::AssertionFailure()
             << "missing, or out of order: \"" << piece << "\"";
    }
    pos = found + piece.size();
  }
  return ::testing::AssertionSuccess();
}

// The call mapper of a stub whose request has no item field, and of one
// whose request has extension ranges, byte for byte; the response merger,
// the example's, follows it.
TEST(Protoc, CallMapperIsByteExact) {
  const struct {
    const char* name;
    const char* service;
  } cases[] = {{"no_items", "CountService"}, {"extensions", "BatchService"}};
  for (const auto& c : cases) {
    std::string problem;
    const std::string proto = std::string("stub/") + c.name + ".proto";
    auto inserted = proto_insertions(proto, &problem);
    ASSERT_EQ(problem, "") << c.name;
    const std::string mapper =
        expected(std::string("stub/") + c.name + ".call_mapper.pb.h.txt");
    const std::string& header = inserted["h:namespace_scope"];
    EXPECT_EQ(header.substr(0, mapper.size()), mapper) << c.name;
    EXPECT_EQ(header.substr(mapper.size()).rfind(
                  "class " + export_macro(proto) + " " + c.service +
                      "_StubResponseMerger ",
                  0),
              0u)
        << c.name;
  }
}

TEST(Protoc, EchoExampleIsByteExact) {
  std::string problem;
  auto inserted = proto_insertions("demo/echo.proto", &problem);
  ASSERT_EQ(problem, "");
  EXPECT_EQ(inserted["h:includes"], expected("echo/includes.pb.h.txt"));
  EXPECT_EQ(inserted["h:namespace_scope"],
            expected("echo/namespace_scope.pb.h.txt"));
  EXPECT_EQ(inserted["cc:namespace_scope"],
            expected("echo/namespace_scope.pb.cc.txt"));
}

// Without cc_generic_services the plugin writes the service class and its
// stub first; everything after them is the text the option gets.
TEST(Protoc, EchoWithoutGenericServicesIsByteExact) {
  std::string problem;
  auto inserted = proto_insertions("plain/echo.proto", &problem);
  ASSERT_EQ(problem, "");
  EXPECT_EQ(inserted["h:includes"],
            "#include <cstdio>\n"
            "#include <cstdlib>\n"
            "#include <google/protobuf/service.h>\n" +
                expected("echo/includes.pb.h.txt"));
  EXPECT_EQ(inserted["h:namespace_scope"],
            expected("plain/service_classes.pb.h.txt") +
                expected_for("echo/namespace_scope.pb.h.txt", "plain/echo.proto"));
  EXPECT_EQ(inserted["cc:namespace_scope"],
            expected("plain/service_classes.pb.cc.txt") +
                expected("echo/namespace_scope.pb.cc.txt"));
}

// The echo example written as editions gets the same text, byte for byte.
TEST(Editions, EchoExampleIsByteExact) {
  if (!e2e::takes_edition("2023")) {
    GTEST_SKIP() << "protoc-gen-zeb " << protobuf_compat::protobuf_version()
                 << " takes no editions";
  }
  for (const char* year : {"2023", "2024"}) {
    if (!e2e::takes_edition(year)) continue;
    const std::string proto = std::string("editions/echo") + year + ".proto";
    std::string problem;
    auto inserted = proto_insertions(proto, &problem);
    ASSERT_EQ(problem, "") << proto;
    EXPECT_EQ(inserted["h:includes"], expected("echo/includes.pb.h.txt"));
    EXPECT_EQ(inserted["h:namespace_scope"],
              expected_for("echo/namespace_scope.pb.h.txt", proto))
        << proto;
    EXPECT_EQ(inserted["cc:namespace_scope"],
              expected("echo/namespace_scope.pb.cc.txt"))
        << proto;
  }
}

// One request written as proto2 and as edition 2023 (explicit presence,
// closed enums, a delimited field for the group), and as proto3 and as
// edition 2024 (implicit presence, open enums): the C++ API is the same, and
// so is the text, but for the export macro, which names the file.
TEST(Editions, SameRequestAsSyntaxAndAsEditionGetsTheSameText) {
  if (!e2e::takes_edition("2023")) {
    GTEST_SKIP() << "protoc-gen-zeb " << protobuf_compat::protobuf_version()
                 << " takes no editions";
  }
  const struct {
    const char* syntax;
    const char* edition;
    const char* year;
  } pairs[] = {{"equiv/proto2.proto", "equiv/edition2023.proto", "2023"},
               {"equiv/proto3.proto", "equiv/edition2024.proto", "2024"}};
  for (const auto& pair : pairs) {
    if (!e2e::takes_edition(pair.year)) continue;
    std::string problem;
    const auto syntax = proto_insertions(pair.syntax, &problem);
    auto edition = proto_insertions(pair.edition, &problem);
    ASSERT_EQ(problem, "");
    ASSERT_EQ(syntax.size(), 3u) << pair.syntax;
    for (auto& [point, text] : edition) {
      text = with_macro_of(text, pair.edition, pair.syntax);
    }
    EXPECT_EQ(syntax, edition) << pair.syntax << " vs " << pair.edition;
  }
}

struct FlagCase {
  const char* proto;
  std::string includes;
  std::vector<std::string> header;       // in this order
  std::vector<std::string> source;       // in this order
  std::vector<std::string> absent;       // in neither file
};

class Flags : public ::testing::TestWithParam<FlagCase> {};

// "cases/impl_only.proto" -> "impl_only".
std::string stem(const char* proto) {
  std::string name = proto;
  name = name.substr(name.rfind('/') + 1);
  return name.substr(0, name.find('.'));
}

TEST_P(Flags, BlocksLandWhereTheFlagsSay) {
  const FlagCase& c = GetParam();
  std::string problem;
  auto inserted = proto_insertions(c.proto, &problem);
  ASSERT_EQ(problem, "");
  EXPECT_EQ(inserted["h:includes"], c.includes);
  EXPECT_TRUE(in_order(inserted["h:namespace_scope"], c.header));
  EXPECT_TRUE(in_order(inserted["cc:namespace_scope"], c.source));
  for (const std::string& piece : c.absent) {
    EXPECT_EQ(inserted["h:namespace_scope"].find(piece), std::string::npos)
        << piece;
    EXPECT_EQ(inserted["cc:namespace_scope"].find(piece), std::string::npos)
        << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Flags,
    ::testing::Values(
        FlagCase{"cases/impl_only.proto",
                 kServerIncludes,
                 {"class PROTOBUF_INTERNAL_EXPORT_cases_2fimpl_5fonly_2eproto "
                  "ImplOnlyServiceImpl : public ImplOnlyService {",
                  "  void debug(", "  void inference(",
                  "  static ImplOnlyServiceImpl& _s_impl_only_service_impl;\n};\n"},
                 {"void ImplOnlyServiceImpl::debug(",
                  "base::IOBufBuilder debug_os;", "}\nvoid ImplOnlyServiceImpl::inference(",
                  "int err_code = svr->inference(request, response);",
                  "  static ImplOnlyServiceImpl impl(\"ImplOnlyService\");\n",
                  "ImplOnlyServiceImpl& ImplOnlyServiceImpl::_s_impl_only_service_impl = "
                  "ImplOnlyServiceImpl::instance();\n"},
                 {"StubCallMapper", "REGIST_STUB_OBJECT_WITH_TAG"}},
        FlagCase{"cases/stub_only.proto",
                 kStubIncludes,
                 {"class PROTOBUF_INTERNAL_EXPORT_cases_2fstub_5fonly_2eproto "
                  "StubOnlyService_StubCallMapper",
                  "sub_req->add_ids(req->ids(i));",
                  "class PROTOBUF_INTERNAL_EXPORT_cases_2fstub_5fonly_2eproto "
                  "StubOnlyService_StubResponseMerger"},
                 {"REGIST_STUB_OBJECT_WITH_TAG(\n       StubOnlyService_Stub,\n",
                  "       ::cases::stub_only::Req,\n       ::cases::stub_only::Res,\n"
                  "       \"cases.stub_only.StubOnlyService\");\n"},
                 {"Impl", "REGIST_FORMAT_SERVICE"}},
        FlagCase{"cases/neither_then_flagged.proto",
                 kStubIncludes,
                 {"class PROTOBUF_INTERNAL_EXPORT_cases_2fneither_5fthen_5fflagged_2eproto "
                  "LaterService_StubCallMapper",
                  "// No packed items found in proto file, use default map method\n",
                  "class PROTOBUF_INTERNAL_EXPORT_cases_2fneither_5fthen_5fflagged_2eproto "
                  "LaterService_StubResponseMerger"},
                 {"\"cases.neither.LaterService\");\n"},
                 {"PlainService"}},
        FlagCase{"cases/two_services.proto",
                 std::string(kServerIncludes) + kStubIncludes,
                 {"class PROTOBUF_INTERNAL_EXPORT_cases_2ftwo_5fservices_2eproto "
                  "FirstServiceImpl : public FirstService {", "};\n",
                  "class PROTOBUF_INTERNAL_EXPORT_cases_2ftwo_5fservices_2eproto "
                  "SecondService_StubCallMapper",
                  "class PROTOBUF_INTERNAL_EXPORT_cases_2ftwo_5fservices_2eproto "
                  "SecondService_StubResponseMerger"},
                 {"void FirstServiceImpl::inference(",
                  "FirstServiceImpl& FirstServiceImpl::_s_first_service_impl = ",
                  "REGIST_STUB_OBJECT_WITH_TAG(\n       SecondService_Stub,"},
                 {"FirstService_Stub", "SecondServiceImpl"}},
        // Only the flagged service gets classes of the plugin's.
        FlagCase{"cases/no_generic_services.proto",
                 "#include <cstdio>\n#include <cstdlib>\n"
                 "#include <google/protobuf/service.h>\n" +
                     std::string(kServerIncludes),
                 {"class FlaggedService_Stub;\n",
                  "class PROTOBUF_INTERNAL_EXPORT_cases_2fno_5fgeneric_5fservices_2eproto "
                  "FlaggedService : public ::google::protobuf::Service {",
                  "class PROTOBUF_INTERNAL_EXPORT_cases_2fno_5fgeneric_5fservices_2eproto "
                  "FlaggedService_Stub : public FlaggedService {",
                  "class PROTOBUF_INTERNAL_EXPORT_cases_2fno_5fgeneric_5fservices_2eproto "
                  "FlaggedServiceImpl : public FlaggedService {"},
                 {"FlaggedService::~FlaggedService() = default;",
                  "FindServiceByName(\"cases.plain.FlaggedService\");",
                  "void FlaggedService_Stub::debug(",
                  "void FlaggedServiceImpl::inference("},
                 {"PlainService"}},
        FlagCase{"cases/legacy.protodevel",
                 kStubIncludes,
                 {"class PROTOBUF_INTERNAL_EXPORT_cases_2flegacy_2eprotodevel "
                  "LegacyService_StubCallMapper"},
                 {"\"cases.legacy.LegacyService\");\n"},
                 {}}),
    [](const ::testing::TestParamInfo<FlagCase>& info) {
      return stem(info.param.proto);
    });

TEST(Protoc, FileWithoutServicesGetsNothing) {
  e2e::ProtocOptions plain;
  plain.with_plugin = false;
  const auto baseline = run_protoc({"cases/no_services.proto"}, plain);
  const auto actual = run_protoc({"cases/no_services.proto"});
  ASSERT_EQ(actual.exit_code, 0) << actual.stderr_text;
  EXPECT_EQ(actual.file("cases/no_services.pb.h"),
            baseline.file("cases/no_services.pb.h"));
  EXPECT_EQ(actual.file("cases/no_services.pb.cc"),
            baseline.file("cases/no_services.pb.cc"));
}

// Without "standalone", any parameter leaves every byte as it was; each item
// the plugin does not know is named on stderr, once per run.
TEST(Protoc, PluginParameterIsIgnoredWithoutStandalone) {
  const std::vector<std::string> protos = {"demo/echo.proto",
                                           "cases/no_generic_services.proto"};
  const auto plain = run_protoc(protos);
  ASSERT_EQ(plain.exit_code, 0) << plain.stderr_text;
  const std::string known = "\" (known: standalone, dllexport_decl=MACRO)\n";
  const std::string unknown = "protoc-gen-zeb: ignoring unknown parameter \"";
  const struct {
    const char* parameter;
    std::string warnings;
  } cases[] = {
      {"standlone", unknown + "standlone" + known},
      {"mode=fast,verbose", unknown + "mode" + known + unknown + "verbose" + known},
      {"dllexport_decl=MY_EXPORT", ""},
      {"standalone_files", unknown + "standalone_files" + known},
      {"Standalone", unknown + "Standalone" + known},
      {"x=standalone", unknown + "x" + known},
      {",", ""},
  };
  for (const auto& c : cases) {
    e2e::ProtocOptions with_parameter;
    with_parameter.parameter = c.parameter;
    const auto actual = run_protoc(protos, with_parameter);
    ASSERT_EQ(actual.exit_code, 0) << c.parameter << ": " << actual.stderr_text;
    // protoc's own warnings (protoc 36's on cc_generic_services) come first.
    EXPECT_EQ(actual.stderr_text, plain.stderr_text + c.warnings) << c.parameter;
    EXPECT_EQ(actual.files(), plain.files()) << c.parameter;
    for (const std::string& name : plain.files()) {
      EXPECT_EQ(actual.file(name), plain.file(name)) << c.parameter << ": " << name;
    }
  }
}

// The misspelt "standalone" of a run without --cpp_out: named before
// protoc's error, which stays as it was; once, though the plugin generates a
// failing run twice.
TEST(Protoc, UnknownParameterIsNamedBeforeTheRunFails) {
  e2e::ProtocOptions options;
  options.parameter = "standlone";
  options.with_cpp = false;
  const auto run = run_protoc({"demo/echo.proto"}, options);
  EXPECT_NE(run.exit_code, 0);
  const std::string warning =
      "protoc-gen-zeb: ignoring unknown parameter \"standlone\" (known: "
      "standalone, dllexport_decl=MACRO)\n";
  EXPECT_NE(run.stderr_text.find(warning + "demo/echo.pb.h: Tried to insert into "
                                           "file that doesn't exist."),
            std::string::npos)
      << run.stderr_text;
  options.with_cpp = true;
  const auto failing = run_protoc({"errors/three_methods.proto"}, options);
  EXPECT_NE(failing.exit_code, 0);
  const size_t at = failing.stderr_text.find(warning);
  EXPECT_NE(at, std::string::npos) << failing.stderr_text;
  EXPECT_EQ(failing.stderr_text.find(warning, at + 1), std::string::npos)
      << failing.stderr_text;
}

struct ErrorCase {
  const char* proto;
  const char* message;
};

class Errors : public ::testing::TestWithParam<ErrorCase> {};

// The same errors whether the plugin inserts or writes its own files, and
// nothing written in either mode. The plugin's error ends what protoc
// prints: each message once, nothing after the last.
TEST_P(Errors, FailTheRunWithFileAndMessage) {
  const ErrorCase& c = GetParam();
  const std::string error = std::string(c.proto) + ": " + c.message;
  for (const char* parameter : {"", "standalone"}) {
    e2e::ProtocOptions options;
    options.parameter = parameter;
    const auto run = run_protoc({c.proto}, options);
    EXPECT_NE(run.exit_code, 0) << parameter;
    const size_t at = run.stderr_text.find(error);
    ASSERT_NE(at, std::string::npos) << parameter << ": " << run.stderr_text;
    EXPECT_EQ(run.stderr_text.substr(at), error) << parameter;
    EXPECT_TRUE(run.files().empty()) << parameter;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, Errors,
    ::testing::Values(
        ErrorCase{"errors/three_methods.proto",
                  "Service can only contains two methods: inferend, debug -- "
                  "errors/three_methods.proto:8:1: service errors.ThreeService "
                  "has methods: inference, debug, other; extra: other; "
                  "expected exactly: inference, debug\n"},
        // With both options, each wrong method set once, where the server
        // class meets it.
        ErrorCase{"errors/both_options.proto",
                  "Service can only contains two methods: inferend, debug -- "
                  "errors/both_options.proto:8:1: service errors.ExtraService "
                  "has methods: inference, debug, other; extra: other; "
                  "expected exactly: inference, debug\n"
                  "Service can only contains two methods: inferend, debug -- "
                  "errors/both_options.proto:16:1: service "
                  "errors.NoDebugService has methods: inference; missing: "
                  "debug; expected exactly: inference, debug\n"
                  "Service can only contains two methods: inferend, debug -- "
                  "errors/both_options.proto:22:1: service "
                  "errors.NoInferenceService has methods: debug; missing: "
                  "inference; expected exactly: inference, debug\n"},
        ErrorCase{"errors/stub_without_debug.proto",
                  "Service can only contains two methods: inferend, debug -- "
                  "errors/stub_without_debug.proto:8:1: service "
                  "errors.NoDebugService has methods: inference; missing: "
                  "debug; expected exactly: inference, debug\n"},
        ErrorCase{"errors/no_inference.proto",
                  "not found inference method! -- errors/no_inference.proto:8:1: "
                  "service errors.NoInferenceService has methods: debug, "
                  "predict; expected exactly: inference, debug\n"},
        ErrorCase{"errors/pack_not_repeated.proto",
                  "Pack fields must be repeated, field: image -- "
                  "errors/pack_not_repeated.proto:8:3: field image of message "
                  "errors.ImageRequest, the inference request of service "
                  "errors.ImageService, is not repeated: make it repeated or "
                  "remove (zeb.pack_on)\n"},
        ErrorCase{"errors/pack_map.proto",
                  "Pack fields can not be map, field: weights -- "
                  "errors/pack_map.proto:7:3: field weights of message "
                  "errors.MapRequest, the inference request of service "
                  "errors.MapService, is a map; a map goes whole to every "
                  "sub-request: remove (zeb.pack_on)\n"},
        // The service classes take full messages only; the service's other
        // mistakes are said too.
        ErrorCase{"errors/lite.proto",
                  "Service errors.LiteService needs the full protobuf runtime "
                  "-- errors/lite.proto:11:1: its file sets optimize_for = "
                  "LITE_RUNTIME; remove that option, or (zeb.options) from the "
                  "service\n"
                  "Pack fields must be repeated, field: id -- "
                  "errors/lite.proto:8:3: field id of message "
                  "errors.LiteRequest, the inference request of service "
                  "errors.LiteService, is not repeated: make it repeated or "
                  "remove (zeb.pack_on)\n"},
        // A lite file that imports a lite file cannot drop the option.
        ErrorCase{"errors/lite_imports.proto",
                  "Service errors.LiteItemsService needs the full protobuf "
                  "runtime -- errors/lite_imports.proto:12:1: its file sets "
                  "optimize_for = LITE_RUNTIME and imports "
                  "errors/lite_messages.proto, which sets it too, so that "
                  "protoc refuses the file without it; remove (zeb.options) "
                  "from the service\n"},
        // The server and the stub handle one message each way per call.
        ErrorCase{"errors/streaming.proto",
                  "Streaming methods can not be served, method: inference -- "
                  "errors/streaming.proto:9:3: method inference of service "
                  "errors.StreamService streams its request; the server and "
                  "the stub take one request and give one response: remove "
                  "stream\n"
                  "Streaming methods can not be served, method: debug -- "
                  "errors/streaming.proto:10:3: method debug of service "
                  "errors.StreamService streams its response; the server and "
                  "the stub take one request and give one response: remove "
                  "stream\n"
                  "Streaming methods can not be served, method: inference -- "
                  "errors/streaming.proto:15:3: method inference of service "
                  "errors.BothWaysService streams its request and its "
                  "response; the server and the stub take one request and "
                  "give one response: remove stream\n"},
        // Every mistake of every service, in order, in one run.
        ErrorCase{"errors/several.proto",
                  "Pack fields must be repeated, field: a -- "
                  "errors/several.proto:7:3: field a of message errors.Req, "
                  "the inference request of service errors.FirstService, is "
                  "not repeated: make it repeated or remove (zeb.pack_on)\n"
                  "Pack fields must be repeated, field: b -- "
                  "errors/several.proto:8:3: field b of message errors.Req, "
                  "the inference request of service errors.FirstService, is "
                  "not repeated: make it repeated or remove (zeb.pack_on)\n"
                  "Service can only contains two methods: inferend, debug -- "
                  "errors/several.proto:18:1: service errors.SecondService has "
                  "methods: Inference, debug; missing: inference; extra: "
                  "Inference; expected exactly: inference, debug\n"
                  "Pack fields must be repeated, field: a -- "
                  "errors/several.proto:7:3: field a of message errors.Req, "
                  "the request of method debug of service errors.ThirdService, "
                  "is not repeated: make it repeated or remove (zeb.pack_on)\n"
                  "Pack fields must be repeated, field: b -- "
                  "errors/several.proto:8:3: field b of message errors.Req, "
                  "the request of method debug of service errors.ThirdService, "
                  "is not repeated: make it repeated or remove (zeb.pack_on)\n"
                  "Stub of service errors.ThirdService needs inference and "
                  "debug to take and return the same types -- "
                  "errors/several.proto:27:3: inference(errors.Other) returns "
                  "(errors.Other), but debug(errors.Req) returns "
                  "(errors.Other)\n"},
        // A wrong method set hides no other mistake: the item fields of
        // every method's request are checked, each request once.
        ErrorCase{"errors/method_name.proto",
                  "Service can only contains two methods: inferend, debug -- "
                  "errors/method_name.proto:12:1: service errors.NameService "
                  "has methods: Inference, debug; missing: inference; extra: "
                  "Inference; expected exactly: inference, debug\n"
                  "Pack fields must be repeated, field: id -- "
                  "errors/method_name.proto:6:3: field id of message "
                  "errors.NameRequest, the request of method Inference of "
                  "service errors.NameService, is not repeated: make it "
                  "repeated or remove (zeb.pack_on)\n"
                  "Pack fields can not be map, field: weights -- "
                  "errors/method_name.proto:7:3: field weights of message "
                  "errors.NameRequest, the request of method Inference of "
                  "service errors.NameService, is a map; a map goes whole to "
                  "every sub-request: remove (zeb.pack_on)\n"
                  "Pack fields must be repeated, field: level -- "
                  "errors/method_name.proto:9:24: field level of message "
                  "errors.DebugRequest, the request of method debug of service "
                  "errors.NameService, is not repeated: make it repeated or "
                  "remove (zeb.pack_on)\n"},
        // An extension of the request, at file scope or in a message, is
        // no item field.
        ErrorCase{"errors/pack_extension.proto",
                  "Pack fields can not be extensions, field: more_ids -- "
                  "errors/pack_extension.proto:11:3: extension errors.more_ids "
                  "of message errors.ExtRequest, the inference request of "
                  "service errors.ExtService, is an extension; an extension "
                  "goes whole to every sub-request: make it a field of the "
                  "message or remove (zeb.pack_on)\n"
                  "Pack fields can not be extensions, field: names -- "
                  "errors/pack_extension.proto:17:5: extension "
                  "errors.Holder.names of message errors.ExtRequest, the "
                  "inference request of service errors.ExtService, is an "
                  "extension; an extension goes whole to every sub-request: "
                  "make it a field of the message or remove (zeb.pack_on)\n"},
        // Generated class names against protoc's names in the package,
        // an imported file of the package included.
        ErrorCase{"clash/names.proto",
                  "Service clash.GetDescriptor is named like a member of its "
                  "service class -- clash/names.proto:35:1: the service "
                  "class has a member named GetDescriptor, which its name "
                  "would clash with; rename the service\n"
                  "Generated class clash.Pong_Sub clashes with another name in "
                  "its namespace -- clash/names.proto:29:1: the service class "
                  "that protoc writes for service clash.Pong_Sub is named "
                  "Pong_Sub, as is message clash.Pong.Sub "
                  "(clash/taken.proto:5:3); rename one of them\n"
                  "Generated class clash.EchoImpl clashes with another name in "
                  "its namespace -- clash/names.proto:11:1: the server class of "
                  "service clash.Echo is named EchoImpl, as is service "
                  "clash.EchoImpl (clash/names.proto:17:1); rename one of "
                  "them\n"
                  "Generated class clash.PingImpl clashes with another name in "
                  "its namespace -- clash/names.proto:22:1: the server class of "
                  "service clash.Ping is named PingImpl, as is enum value "
                  "clash.PingImpl (clash/names.proto:9:13); rename one of "
                  "them\n"
                  "Generated class clash.Ping_StubResponseMerger clashes with "
                  "another name in its namespace -- clash/names.proto:22:1: the "
                  "response merger of service clash.Ping is named "
                  "Ping_StubResponseMerger, as is message "
                  "clash.Ping_StubResponseMerger (clash/names.proto:8:1); "
                  "rename one of them\n"
                  "Generated class clash.Pong_Sub_StubCallMapper clashes with "
                  "another name in its namespace -- clash/names.proto:29:1: the "
                  "call mapper of service clash.Pong_Sub is named "
                  "Pong_Sub_StubCallMapper, as is message "
                  "clash.Pong.Sub.StubCallMapper (clash/taken.proto:6:5); "
                  "rename one of them\n"},
        // The first or only name of each kind at namespace scope: a
        // message, an enum and its value, an extension, a service.
        ErrorCase{"clash/first_only.proto",
                  "Generated class clash.first.AImpl clashes with another "
                  "name in its namespace -- clash/first_only.proto:20:1: the "
                  "server class of service clash.first.A is named AImpl, as is "
                  "message clash.first.AImpl (clash/first_only.proto:8:1); "
                  "rename one of them\n"
                  "Generated class clash.first.B_StubCallMapper clashes with "
                  "another name in its namespace -- clash/first_only.proto:26:1: "
                  "the call mapper of service clash.first.B is named "
                  "B_StubCallMapper, as is enum value "
                  "clash.first.B_StubCallMapper (clash/first_only.proto:12:14); "
                  "rename one of them\n"
                  "Generated class clash.first.C_StubResponseMerger clashes "
                  "with another name in its namespace -- "
                  "clash/first_only.proto:32:1: the response merger of service "
                  "clash.first.C is named C_StubResponseMerger, as is extension "
                  "clash.first.C_StubResponseMerger "
                  "(clash/first_only.proto:13:16); rename one of them\n"
                  "Generated class clash.first.DImpl clashes with another name "
                  "in its namespace -- clash/first_only.proto:38:1: the server "
                  "class of service clash.first.D is named DImpl, as is "
                  "service clash.first.DImpl (clash/first_only.proto:15:1); "
                  "rename one of them\n"
                  "Generated class clash.first.EImpl clashes with another name "
                  "in its namespace -- clash/first_only.proto:44:1: the server "
                  "class of service clash.first.E is named EImpl, as is enum "
                  "clash.first.EImpl (clash/first_only.proto:12:1); rename one "
                  "of them\n"},
        // A name of the package's file that is imported first.
        ErrorCase{"clash/first_import.proto",
                  "Generated class clash.Pong_Sub clashes with another name "
                  "in its namespace -- clash/first_import.proto:10:1: the "
                  "service class of service clash.Pong_Sub is named Pong_Sub, "
                  "as is message clash.Pong.Sub (clash/taken.proto:5:3); "
                  "rename one of them\n"},
        // A service named like a member of its service class, whoever
        // writes the class; a member of the stub (channel) is no clash.
        ErrorCase{"clash/members.proto",
                  "Service clash.members.Stub is named like a member of its "
                  "service class -- clash/members.proto:7:1: the service "
                  "class has a member named Stub, which its name would clash "
                  "with; rename the service\n"},
        // Without generic services, the service classes the plugin writes.
        ErrorCase{"clash/plain.proto",
                  "Generated class clash.plain.Echo_Stub clashes with another "
                  "name in its namespace -- clash/plain.proto:15:1: the stub "
                  "class of service clash.plain.Echo is named Echo_Stub, as is "
                  "message clash.plain.Echo_Stub (clash/plain.proto:6:1); "
                  "rename one of them\n"
                  "Generated class clash.plain.Ring_Stub clashes with another "
                  "name in its namespace -- clash/plain.proto:27:1: the "
                  "service class of service clash.plain.Ring_Stub is named "
                  "Ring_Stub, as is the stub class of service clash.plain.Ring "
                  "(clash/plain.proto:21:1); rename one of them\n"},
        // With generic services, the classes protoc writes for a flagged
        // service.
        ErrorCase{"clash/generic.proto",
                  "Generated class clash.generic.Echo_Stub clashes with "
                  "another name in its namespace -- clash/generic.proto:18:1: "
                  "the stub class that protoc writes for service "
                  "clash.generic.Echo is named Echo_Stub, as is message "
                  "clash.generic.Echo_Stub (clash/generic.proto:7:1); rename "
                  "one of them\n"
                  "Generated class clash.generic.Ring_Stub clashes with "
                  "another name in its namespace -- clash/generic.proto:24:1: "
                  "the service class that protoc writes for service "
                  "clash.generic.Ring_Stub is named Ring_Stub, as is the stub "
                  "class of service clash.generic.Ring "
                  "(clash/generic.proto:13:1); rename one of them\n"
                  "Generated class clash.generic.Outer_Kind_Ping clashes with "
                  "another name in its namespace -- clash/generic.proto:30:1: "
                  "the service class that protoc writes for service "
                  "clash.generic.Outer_Kind_Ping is named Outer_Kind_Ping, as "
                  "is enum value clash.generic.Outer.Ping "
                  "(clash/generic.proto:9:15); rename one of them\n"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) {
      return stem(info.param.proto);
    });

// ---- the plugin's own files ----

// The frame of the own header and source around the text the plugin inserts
// into protoc's files: the same text, inside the same namespaces.
struct OwnFiles {
  std::string header;
  std::string source;
};

// `protoc_header` is protoc's own header of the file, whose namespaces the
// own files open: those closed after its namespace_scope point.
OwnFiles own_files(const std::string& proto, const std::string& protoc_header,
                   std::map<std::string, std::string> inserted) {
  const std::string base = proto.substr(0, proto.rfind('.'));
  std::string guard = file_identifier(base + ".zeb.pb.h");
  if (guard[0] >= '0' && guard[0] <= '9') guard = "_" + guard;
  std::string open;
  std::string close;
  const std::string marker = "// @@protoc_insertion_point(namespace_scope)\n";
  size_t at = protoc_header.find(marker);
  EXPECT_NE(at, std::string::npos) << proto;
  at = protoc_header.find_first_not_of('\n', at + marker.size());
  const std::string closing = "}  // namespace ";
  while (at != std::string::npos && protoc_header.compare(at, closing.size(), closing) == 0) {
    const size_t eol = protoc_header.find('\n', at);
    const std::string part = protoc_header.substr(at + closing.size(), eol - at - closing.size());
    open = "namespace " + part + " {\n" + open;
    close += closing + part + "\n";
    at = eol + 1;
  }
  if (!open.empty()) {
    open += "\n";
    close = "\n" + close;
  }
  const std::string banner =
      "// Generated by protoc-gen-zeb.  DO NOT EDIT!\n"
      "// source: " + proto + "\n\n";
  OwnFiles own;
  own.header = banner + "#ifndef " + guard + "\n#define " + guard + "\n\n" +
               "#include \"" + base + ".pb.h\"\n";
  own.source = banner + "#include \"" + base + ".zeb.pb.h\"\n";
  if (!inserted.empty()) {
    own.header += inserted["h:includes"] + "\n" + open +
                  inserted["h:namespace_scope"] + close;
    own.source += "\n" + open + inserted["cc:namespace_scope"] + close;
  }
  own.header += "\n#endif  // " + guard + "\n";
  return own;
}

e2e::ProtocOptions standalone() {
  e2e::ProtocOptions options;
  options.parameter = "standalone";
  return options;
}

TEST(Standalone, EchoOwnFilesAreByteExact) {
  const auto run = run_protoc({"demo/echo.proto"}, standalone());
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  EXPECT_EQ(run.file("demo/echo.zeb.pb.h"),
            "// Generated by protoc-gen-zeb.  DO NOT EDIT!\n"
            "// source: demo/echo.proto\n"
            "\n"
            "#ifndef demo_2fecho_2ezeb_2epb_2eh\n"
            "#define demo_2fecho_2ezeb_2epb_2eh\n"
            "\n"
            "#include \"demo/echo.pb.h\"\n" +
                expected("echo/includes.pb.h.txt") +
                "\n"
                "namespace demo {\n"
                "\n" +
                expected("echo/namespace_scope.pb.h.txt") +
                "\n"
                "}  // namespace demo\n"
                "\n"
                "#endif  // demo_2fecho_2ezeb_2epb_2eh\n");
  EXPECT_EQ(run.file("demo/echo.zeb.pb.cc"),
            "// Generated by protoc-gen-zeb.  DO NOT EDIT!\n"
            "// source: demo/echo.proto\n"
            "\n"
            "#include \"demo/echo.zeb.pb.h\"\n"
            "\n"
            "namespace demo {\n"
            "\n" +
                expected("echo/namespace_scope.pb.cc.txt") +
                "\n"
                "}  // namespace demo\n");
}

// Every fixture: the own files hold the inserted text inside the file's
// namespaces, protoc's files are left as protoc writes them, and a fixture
// that fails fails alike in both modes.
TEST(Standalone, EveryFixtureGetsTheInsertedTextInItsOwnFiles) {
  int compared = 0;
  for (const std::string& proto : e2e::fixtures()) {
    SCOPED_TRACE(proto);
    e2e::ProtocOptions plain;
    plain.with_plugin = false;
    const auto baseline = run_protoc({proto}, plain);
    const auto inserted = run_protoc({proto});
    const auto own = run_protoc({proto}, standalone());
    if (inserted.exit_code != 0) {
      EXPECT_NE(own.exit_code, 0);
      EXPECT_EQ(own.stderr_text, inserted.stderr_text);
      EXPECT_TRUE(own.files().empty());
      continue;
    }
    ASSERT_EQ(own.exit_code, 0) << own.stderr_text;
    std::string problem;
    const auto text =
        e2e::output_insertions(proto, baseline.out_dir, inserted.out_dir, &problem);
    ASSERT_EQ(problem, "");
    const std::string base = proto.substr(0, proto.rfind('.'));
    const OwnFiles expected_own =
        own_files(proto, baseline.file(base + ".pb.h"), text);
    EXPECT_EQ(own.file(base + ".zeb.pb.h"), expected_own.header);
    EXPECT_EQ(own.file(base + ".zeb.pb.cc"), expected_own.source);
    for (const std::string& name : baseline.files()) {
      EXPECT_EQ(own.file(name), baseline.file(name)) << name;
    }
    EXPECT_EQ(own.files().size(), baseline.files().size() + 2);
    ++compared;
  }
  EXPECT_GT(compared, 20);
}

// The own files are the same bytes with protoc's C++ generator before the
// plugin, after it, or not in the run at all; "standalone" may stand
// anywhere in the parameter.
TEST(Standalone, SameFilesWhateverTheRunAndParameter) {
  const auto reference = run_protoc({"demo/echo.proto"}, standalone());
  ASSERT_EQ(reference.exit_code, 0) << reference.stderr_text;
  const struct {
    const char* parameter;
    bool with_cpp;
    bool plugin_first;
  } runs[] = {{"standalone", false, false},
              {"standalone", true, true},
              {"mode=fast,standalone", true, false},
              {"standalone,verbose=1", false, true}};
  for (const auto& r : runs) {
    e2e::ProtocOptions options;
    options.parameter = r.parameter;
    options.with_cpp = r.with_cpp;
    options.plugin_first = r.plugin_first;
    const auto run = run_protoc({"demo/echo.proto"}, options);
    ASSERT_EQ(run.exit_code, 0) << r.parameter << ": " << run.stderr_text;
    for (const char* name : {"demo/echo.zeb.pb.h", "demo/echo.zeb.pb.cc"}) {
      EXPECT_EQ(run.file(name), reference.file(name)) << r.parameter << " " << name;
    }
    EXPECT_EQ(run.has_file("demo/echo.pb.h"), r.with_cpp) << r.parameter;
  }
}

// dllexport_decl declares the own header's classes with its macro instead
// of protoc's: the service class and its stub, the server class, the call
// mapper and the response merger; nothing else changes.
TEST(Standalone, DllexportDeclNamesTheExportMacro) {
  const auto reference = run_protoc({"plain/echo.proto"}, standalone());
  e2e::ProtocOptions options;
  options.parameter = "dllexport_decl=MY_EXPORT,standalone";
  const auto run = run_protoc({"plain/echo.proto"}, options);
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  std::string header = reference.file("plain/echo.zeb.pb.h");
  const std::string protoc_macro = "PROTOBUF_INTERNAL_EXPORT_plain_2fecho_2eproto";
  int replaced = 0;
  for (size_t at; (at = header.find(protoc_macro)) != std::string::npos;) {
    header.replace(at, protoc_macro.size(), "MY_EXPORT");
    ++replaced;
  }
  EXPECT_EQ(replaced, 5);
  EXPECT_EQ(run.file("plain/echo.zeb.pb.h"), header);
  EXPECT_EQ(run.file("plain/echo.zeb.pb.cc"), reference.file("plain/echo.zeb.pb.cc"));
}

// A refused parameter is the command line's mistake, not a file's: protoc
// names the flag, the plugin the parameter, once for the run, after the
// unknown items.
TEST(Parameters, RefusedItemsNameTheParameter) {
  const std::string no_value =
      "--zeb_out: protoc-gen-zeb: parameter \"standalone\" takes no value, "
      "got \"standalone=";
  const std::string no_macro =
      "--zeb_out: protoc-gen-zeb: parameter \"dllexport_decl\" needs a "
      "value, the name of the export macro: dllexport_decl=MACRO\n";
  const struct {
    const char* parameter;
    std::string stderr_text;
  } cases[] = {
      {"standalone=1", no_value + "1\"\n"},
      {"standalone=false", no_value + "false\"\n"},
      {"dllexport_decl", no_macro},
      {"dllexport_decl=", no_macro},
      {"standalone,dllexport_decl=", no_macro},
      {"standlone,standalone=1",
       "protoc-gen-zeb: ignoring unknown parameter \"standlone\" (known: "
       "standalone, dllexport_decl=MACRO)\n" + no_value + "1\"\n"},
  };
  for (const auto& c : cases) {
    e2e::ProtocOptions options;
    options.parameter = c.parameter;
    const auto run = run_protoc({"plain/echo.proto", "cases/no_generic_services.proto"}, options);
    EXPECT_NE(run.exit_code, 0) << c.parameter;
    EXPECT_EQ(run.stderr_text, c.stderr_text) << c.parameter;
    EXPECT_TRUE(run.files().empty()) << c.parameter;
  }
}

// The plugin run by hand and fed bytes of requests, through a POSIX shell
// (printf, script, timeout): on Windows these two tests are skipped.
#ifdef _WIN32
TEST(Plugin, AnswersAPersonInsteadOfWaiting) {
  GTEST_SKIP() << "runs the plugin through a POSIX shell";
}

TEST(Plugin, RefusesAMalformedRequest) {
  GTEST_SKIP() << "runs the plugin through a POSIX shell";
}
#else
// Output and exit status of a shell command.
std::pair<std::string, int> shell(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = pclose(pipe);
  return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Run by hand, the plugin says what it is instead of waiting for a request.
TEST(Plugin, AnswersAPersonInsteadOfWaiting) {
  const std::string plugin = std::string("'") + ZEB_PLUGIN + "'";
  const auto help = shell(plugin + " --help");
  EXPECT_EQ(help.second, 0);
  EXPECT_EQ(help.first.rfind("Usage: protoc-gen-zeb [--help | --version]\n", 0), 0u)
      << help.first;
  EXPECT_NE(help.first.find("--cpp_out=OUT --zeb_out=OUT"), std::string::npos);

  // The protobuf release named as protoc of the same build names it
  // ("libprotoc 36.0"), not as the C++ runtime numbers it ("7.36.0").
  const auto protoc = shell(std::string("'") + ZEB_PROTOC + "' --version");
  ASSERT_EQ(protoc.first.rfind("libprotoc ", 0), 0u) << protoc.first;
  const std::string release =
      protoc.first.substr(10, protoc.first.find_first_of(" \n", 10) - 10);
  const auto version = shell(plugin + " --version");
  EXPECT_EQ(version.second, 0);
  EXPECT_EQ(version.first,
            "protoc-gen-zeb " ZEB_VERSION " (protobuf " + release + ")\n");

  const auto unknown = shell(plugin + " --bogus");
  EXPECT_EQ(unknown.second, 1);
  EXPECT_EQ(unknown.first.rfind("protoc-gen-zeb: unknown option --bogus\n", 0), 0u);

  // script(1) gives the plugin a terminal for standard input; a plugin that
  // waited for a request would hang here until the timeout kills it.
  const auto terminal =
      shell("timeout 10 script -qec " + plugin + " /dev/null < /dev/null");
  EXPECT_EQ(terminal.second, 1) << terminal.first;
  EXPECT_NE(terminal.first.find("protoc-gen-zeb: standard input is a terminal, "
                                "not a request from protoc."),
            std::string::npos)
      << terminal.first;
}

// Requests cut short or garbled anywhere, in a file's source code info too,
// or naming a file they do not carry, are refused, not answered: the
// plugin says why and exits 1.
TEST(Plugin, RefusesAMalformedRequest) {
  const std::string plugin = std::string("'") + ZEB_PLUGIN + "'";
  // Named as protoc ran it: by its path.
  const std::string unparseable =
      std::string(ZEB_PLUGIN) + ": protoc sent unparseable request to plugin.\n";
  const struct {
    const char* bytes;  // for printf
    std::string message;
  } cases[] = {
      {"\\172\\005abc", unparseable},          // a file longer than the request
      {"\\172\\002\\112\\005", unparseable},  // a file's source info cut short
      {"\\172\\003\\112\\001", unparseable},  // a field cut off inside a file
      {"\\172", unparseable},                   // a file without its length
      {"\\172\\200", unparseable},              // a file's length cut short
      // A file's length past what any message parses from.
      {"\\172\\377\\377\\377\\377\\017", unparseable},
      {"\\012", unparseable},                   // a string without its length
      {"\\377", unparseable},                   // a tag cut short
      {"not a request", unparseable},           // text
      {"\\012\\015missing.proto",
       std::string(ZEB_PLUGIN) +
           ": protoc asked plugin to generate a file but did not provide a "
           "descriptor for the file: missing.proto\n"},
  };
  for (const auto& c : cases) {
    const auto run = shell("(printf '" + std::string(c.bytes) + "' | " +
                           plugin + " >/dev/null)");
    EXPECT_EQ(run.second, 1) << c.bytes;
    EXPECT_EQ(run.first, c.message) << c.bytes;
  }
}
#endif

}  // namespace
}  // namespace zeb_codegen
