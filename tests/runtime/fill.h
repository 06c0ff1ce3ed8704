// Fills any message by reflection with seeded values: item fields get
// `items` elements, other repeated fields and maps two, singular fields are
// set or, now and then, left unset; one member of each oneof is set. The
// top-level message also gets every extension known for it and a field
// unknown to its schema.
#ifndef ZEB_TESTS_RUNTIME_FILL_H_
#define ZEB_TESTS_RUNTIME_FILL_H_

#include <random>
#include <set>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

namespace fill {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

inline std::string text(std::mt19937& rng, bool bytes) {
  std::string s = "v" + std::to_string(rng() % 1000);
  if (bytes) s += std::string("\0\xff", 2);
  return s;
}

void message(Message* m, int items, const std::set<std::string>& item_fields,
             int depth, std::mt19937& rng);

// Sets (or, for repeated fields, adds) one value; `index` tells map entries
// apart so that their keys differ.
inline void value(Message* m, const FieldDescriptor* f, int index, int depth,
                  std::mt19937& rng) {
  const Reflection* r = m->GetReflection();
  const bool rep = f->is_repeated();
  const int n = static_cast<int>(rng() % 100) + index * 1000 + 1;
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      rep ? r->AddInt32(m, f, n) : r->SetInt32(m, f, n);
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      rep ? r->AddInt64(m, f, -n) : r->SetInt64(m, f, -n);
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      rep ? r->AddUInt32(m, f, n) : r->SetUInt32(m, f, n);
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      rep ? r->AddUInt64(m, f, n) : r->SetUInt64(m, f, n);
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      rep ? r->AddDouble(m, f, n / 4.0) : r->SetDouble(m, f, n / 4.0);
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      rep ? r->AddFloat(m, f, n / 2.0f) : r->SetFloat(m, f, n / 2.0f);
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      rep ? r->AddBool(m, f, true) : r->SetBool(m, f, true);
      break;
    case FieldDescriptor::CPPTYPE_ENUM: {
      const auto* e = f->enum_type();
      const auto* v = e->value(static_cast<int>(rng() % e->value_count()));
      if (!rep && v->number() == 0 && e->value_count() > 1) v = e->value(1);
      rep ? r->AddEnum(m, f, v) : r->SetEnum(m, f, v);
      break;
    }
    case FieldDescriptor::CPPTYPE_STRING: {
      std::string s = text(rng, f->type() == FieldDescriptor::TYPE_BYTES);
      if (index > 0) s += std::to_string(index);
      rep ? r->AddString(m, f, s) : r->SetString(m, f, s);
      break;
    }
    case FieldDescriptor::CPPTYPE_MESSAGE: {
      Message* sub = rep ? r->AddMessage(m, f) : r->MutableMessage(m, f);
      if (f->is_map()) {
        value(sub, f->message_type()->map_key(), index, depth + 1, rng);
        value(sub, f->message_type()->map_value(), 0, depth + 1, rng);
      } else if (depth < 3) {
        message(sub, 2, {}, depth + 1, rng);
      }
      break;
    }
  }
}

inline void message(Message* m, int items,
                    const std::set<std::string>& item_fields, int depth,
                    std::mt19937& rng) {
  const auto* d = m->GetDescriptor();
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    if (f->is_repeated()) {
      const int count = item_fields.count(std::string(f->name())) ? items : 2;
      for (int k = 0; k < count; ++k) value(m, f, k + 1, depth, rng);
      continue;
    }
    // Required fields are always set; any other singular field now and then
    // stays unset, and a oneof keeps whichever member was set last.
    if (!f->is_required() && rng() % 4 == 0) continue;
    value(m, f, 0, depth, rng);
  }
  if (depth > 0) return;
  std::vector<const FieldDescriptor*> extensions;
  google::protobuf::DescriptorPool::generated_pool()->FindAllExtensions(
      d, &extensions);
  for (const FieldDescriptor* f : extensions) {
    const int count = f->is_repeated() ? 2 : 1;
    for (int k = 0; k < count; ++k) value(m, f, k + 1, depth, rng);
  }
  // The highest field number there is: no schema here declares it.
  m->GetReflection()->MutableUnknownFields(m)->AddVarint(
      FieldDescriptor::kMaxNumber, rng() % 1000);
}

// The names of the fields marked as item fields, read from `is_item`.
template <typename IsItem>
std::set<std::string> item_fields(const google::protobuf::Descriptor* d,
                                  IsItem is_item) {
  std::set<std::string> names;
  for (int i = 0; i < d->field_count(); ++i) {
    if (is_item(d->field(i))) names.insert(std::string(d->field(i)->name()));
  }
  return names;
}

}  // namespace fill

#endif  // ZEB_TESTS_RUNTIME_FILL_H_
