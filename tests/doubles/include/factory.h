// Test double of the serving client's stub factory: REGIST_STUB_OBJECT_WITH_TAG
// records, under its tag, how to make the stub's parts.
#ifndef ZEB_TESTS_DOUBLES_FACTORY_H_
#define ZEB_TESTS_DOUBLES_FACTORY_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <google/protobuf/message.h>
#include <google/protobuf/service.h>

#include "kelvo/rpc/parallel_channel.h"
#include "stub.h"

namespace kelvo {
namespace torvel_serving {
namespace sdk_cpp {

// How to make one stub's parts. The three functions return objects made with new, which the caller
// owns; the prototypes point at the messages' default instances, which must not be deleted. The
// registration macro fills the fields by position, so their order here must match its list.
struct StubEntry {
  std::string rpc_stub_name;
  std::function<google::protobuf::Service*(google::protobuf::RpcChannel*)>
      new_rpc_stub;
  std::function<kelvo::rpc::CallMapper*(uint32_t, Stub*)> new_mapper;
  std::function<kelvo::rpc::ResponseMerger*(uint32_t, Stub*)> new_merger;
  const google::protobuf::Message* request_prototype = nullptr;
  const google::protobuf::Message* response_prototype = nullptr;
};

class StubFactory {
 public:
  static std::map<std::string, StubEntry>& entries() {
    // Built on first use, so registrars running during static initialisation in other translation
    // units find a ready map whatever their order.
    static std::map<std::string, StubEntry> registered;
    return registered;
  }
  // Gives nullptr for an unknown tag. The pointer stays valid as other tags are added, since map
  // nodes do not move.
  static const StubEntry* find(const std::string& tag) {
    auto it = entries().find(tag);
    return it == entries().end() ? nullptr : &it->second;
  }
};

struct StubRegistrar {
  StubRegistrar(const std::string& tag, StubEntry entry) {
    // A repeated tag replaces the earlier entry, so the map's size counts distinct tags, not
    // registrations.
    StubFactory::entries()[tag] = std::move(entry);
  }
};

}  // namespace sdk_cpp
}  // namespace torvel_serving
}  // namespace kelvo

#define ZEB_DOUBLE_CONCAT_(a, b) a##b
#define ZEB_DOUBLE_CONCAT(a, b) ZEB_DOUBLE_CONCAT_(a, b)

// Defines a static registrar whose constructor adds the entry at start-up. Its name comes from the
// line number, so two uses on one line of a scope would clash.
#define REGIST_STUB_OBJECT_WITH_TAG(RpcStub, Mapper, Merger, Req, Res, tag)  \
  static ::kelvo::torvel_serving::sdk_cpp::StubRegistrar ZEB_DOUBLE_CONCAT(   \
      zeb_stub_registrar_, __LINE__)(                                         \
      tag, ::kelvo::torvel_serving::sdk_cpp::StubEntry{                      \
               #RpcStub,                                                      \
               [](::google::protobuf::RpcChannel* channel)                      \
                   -> ::google::protobuf::Service* {                            \
                 return new RpcStub(channel);                                 \
               },                                                             \
               [](::uint32_t size, ::kelvo::torvel_serving::sdk_cpp::Stub* s)   \
                   -> ::kelvo::rpc::CallMapper* { return new Mapper(size, s); },\
               [](::uint32_t size, ::kelvo::torvel_serving::sdk_cpp::Stub* s)   \
                   -> ::kelvo::rpc::ResponseMerger* {                           \
                 return new Merger(size, s);                                  \
               },                                                             \
               &Req::default_instance(), &Res::default_instance()})

#endif  // ZEB_TESTS_DOUBLES_FACTORY_H_
