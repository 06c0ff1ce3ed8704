// Checks a split by reflection: the item fields of the sub-requests, joined in
// channel order, equal the original's, and every sub-request carries the
// original's other fields unchanged.
#ifndef ZEB_TESTS_RUNTIME_ROUND_TRIP_H_
#define ZEB_TESTS_RUNTIME_ROUND_TRIP_H_

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/util/message_differencer.h>
#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

namespace roundtrip {

// A copy of `message` keeping only the fields whose membership in `names`
// equals `keep_named`. Extensions and unknown fields count as unnamed. The
// fields are dropped on the wire: protobuf 3.12's Reflection::ClearField
// crashes on a proto3 field without presence beside proto3 optional ones.
inline std::unique_ptr<google::protobuf::Message> only(
    const google::protobuf::Message& message,
    const std::set<std::string>& names, bool keep_named) {
  google::protobuf::UnknownFieldSet wire;
  wire.ParseFromString(message.SerializePartialAsString());
  std::set<int> dropped;
  for (int i = 0; i < wire.field_count(); ++i) {
    const int number = wire.field(i).number();
    const google::protobuf::FieldDescriptor* f =
        message.GetDescriptor()->FindFieldByNumber(number);
    const bool named = f != nullptr && names.count(std::string(f->name())) > 0;
    if (named != keep_named) dropped.insert(number);
  }
  for (int number : dropped) wire.DeleteByNumber(number);
  std::unique_ptr<google::protobuf::Message> copy(message.New());
  copy->GetReflection()->MutableUnknownFields(copy.get())->MergeFrom(wire);
  const std::string kept = copy->SerializePartialAsString();
  copy->Clear();
  copy->ParsePartialFromString(kept);
  return copy;
}

inline ::testing::AssertionResult round_trips(
    const google::protobuf::Message& original,
    const std::vector<std::unique_ptr<google::protobuf::Message>>& subs,
    const std::set<std::string>& item_fields) {
  using google::protobuf::util::MessageDifferencer;
  std::unique_ptr<google::protobuf::Message> joined(original.New());
  for (const auto& sub : subs) {
    joined->MergeFrom(*only(*sub, item_fields, true));
    auto shared = only(*sub, item_fields, false);
    auto expected = only(original, item_fields, false);
    if (!MessageDifferencer::Equals(*shared, *expected)) {
      return ::testing::AssertionFailure()
             << "shared fields differ:\n"
             << shared->DebugString() << "vs\n"
             << expected->DebugString();
    }
  }
  auto items = only(original, item_fields, true);
  if (!MessageDifferencer::Equals(*joined, *items)) {
    return ::testing::AssertionFailure()
           << "items differ:\n" << joined->DebugString() << "vs\n"
           << items->DebugString();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace roundtrip

#endif  // ZEB_TESTS_RUNTIME_ROUND_TRIP_H_
