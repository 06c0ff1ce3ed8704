/*
 * Turns a ProtoSet into .proto texts and into a code generator request, and reads a request back
 * into a ProtoSet. Writer makes the set's free names and indices fit protobuf's rules: it declares
 * a file's types, then writes its body and lastly its head. to_request parses and builds those
 * texts in file order, so that imports are in the pool before their importers. Reader works from
 * descriptors and declares the types of its files before reading their contents. Both sides list a
 * file's own types first and then those of its imports, so an index means the same in either
 * direction.
 */
#include "proto_set.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <set>
#include <string_view>

#include <google/protobuf/compiler/parser.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "protobuf_compat.h"
#include "zeb_option.pb.h"

namespace protobuf_compat = zeb_codegen::protobuf_compat;

namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::DescriptorProto;
using google::protobuf::EnumDescriptorProto;
using google::protobuf::FieldDescriptorProto;
using google::protobuf::FileDescriptor;
using google::protobuf::FileDescriptorProto;
using google::protobuf::compiler::CodeGeneratorRequest;
using namespace zeb_fuzz;

// The generated schemas are built into the pool under their own file names, so both constants must
// match those names for the written imports to resolve. Reader skips the same files.
const char kOptionFile[] = "zeb_option.proto";
const char kDescriptorFile[] = "google/protobuf/descriptor.proto";

// A message or enum that a file can name, as the set's indices count them.
struct Declared {
  std::string full_name;  // ".pkg.Outer.Inner"
  bool closed = false;    // an enum of a proto2 file
  // Has an extension range. Extendee indices count only the messages with this set, in Writer and
  // Reader alike.
  bool extendable = false;
};

// The messages and enums of one file in the set's order: each message, its
// nested messages (the same way), then its enums; the file's enums last.
struct Declarations {
  // Messages and enums are indexed apart: a field's ref counts in the list that its type selects.
  std::vector<Declared> messages;
  std::vector<Declared> enums;
};

// Cuts the prefix off the enum value's name: W_l_ takes four characters and a plain W_ two, so
// W_l_x gives x and W_X gives X. The longer prefix is tested first because the shorter one begins
// it.
std::string word(Word w) {
  const std::string name(Word_Name(w));
  return name.substr(name.compare(0, 4, "W_l_") == 0 ? 4 : 2);
}

std::string suffix(Suffix s) {
  switch (s) {
    case STUB: return "_Stub";
    case IMPL: return "Impl";
    case CALL_MAPPER: return "_StubCallMapper";
    case RESPONSE_MERGER: return "_StubResponseMerger";
    // Without a suffix a derived name equals the service's own, and unique() has to tell them
    // apart if they meet in one scope.
    default: return "";
  }
}

// An identifier from any text: letters, digits and underscores, not
// starting with a digit, not empty, not too long.
std::string identifier(const std::string& text) {
  std::string out;
  for (char c : text) {
    // The cast matters: isalnum is undefined for negative values, which a plain char can hold for
    // bytes above 127.
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') out += c;
    // The length grows by at most one per step, so testing for equality is enough to stop at 40.
    if (out.size() == 40) break;
  }
  // The N comes on top of the cut, so a result can have 41 characters. Text "9 a" gives "N9a", and
  // text without a usable character gives "N".
  if (out.empty() || std::isdigit(static_cast<unsigned char>(out[0]))) {
    out = "N" + out;
  }
  return out;
}

// The types protobuf can pack. The comparison relies on the integer and floating point types
// standing first in Type, up to DOUBLE.
bool is_scalar_number(Type t) { return t <= DOUBLE || t == BOOL || t == ENUM; }

const char* scalar_name(Type t) {
  // Indexed by the Type value, so the order must follow the enum's up to BYTES. Later types, such
  // as MESSAGE or ENUM, have no name here and give int32.
  static const char* const kNames[] = {
      "int32",    "int64",    "uint32", "uint64", "sint32", "sint64",
      "fixed32",  "fixed64",  "sfixed32", "sfixed64", "float", "double",
      "bool",     "string",   "bytes"};
  return t <= BYTES ? kNames[t] : "int32";
}

// Lower case without underscores: names that protobuf takes for the same
// in JSON, and proto3 enum values that differ only so.
std::string folded(const std::string& name) {
  // Both Foo_Bar and fooBar give foobar.
  std::string out;
  for (char c : name) {
    if (c != '_') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// The way protobuf forms the name of a map's entry message before it adds Entry: foo_bar gives
// FooBar. Letters that do not follow an underscore keep their case.
std::string camel(const std::string& name) {
  std::string out;
  bool upper = true;
  for (char c : name) {
    if (c == '_') {
      upper = true;
    } else {
      out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
      upper = false;
    }
  }
  return out;
}

// Writes a set's files as texts. Taken names, declared types and extension numbers add up from
// file to file, so texts() is meant to run once per Writer; a second call would find its own names
// taken and number them anew. The set is held by reference and must outlive the Writer.
class Writer {
 public:
  explicit Writer(const ProtoSet& set) : set_(set) {
    // Service names are gathered from all files before any text is written, so a derived name can
    // refer to a service of a later file.
    for (const File& file : set.file()) {
      for (const Service& service : file.service()) {
        // A service with a derived name counts as "S" here, since raw() would look into the very
        // list that is still being filled.
        service_names_.push_back(service.name().has_derived()
                                     ? "S"
                                     : raw(service.name()));
      }
    }
  }

  std::vector<std::pair<std::string, std::string>> texts() {
    std::vector<std::pair<std::string, std::string>> out;
    // Files go in ascending order: file_text(i) reads what the earlier files left in declared_ and
    // lite_.
    for (int i = 0; i < set_.file_size(); ++i) {
      out.emplace_back(file_name(i), file_text(i));
    }
    return out;
  }

  // Files written as proto2 that the request marks as editions files.
  const std::set<std::string>& editions_files() const { return editions_; }

 private:
  // The name as the set asks for it, before unique() settles clashes. It depends on the set alone
  // once the constructor has run, so a file's folder reads the same wherever it is written.
  std::string raw(const Name& name) const {
    switch (name.kind_case()) {
      case Name::kWord: return word(name.word());
      case Name::kText: return identifier(name.text());
      case Name::kDerived: {
        // The index wraps around the list: with three service names, service 7 takes the second (7
        // % 3 = 1). The name is the one asked for, without a number that unique() may have added
        // to the service.
        const std::string base =
            service_names_.empty()
                ? "S"
                : service_names_[name.derived().service() % service_names_.size()];
        return base + suffix(name.derived().suffix());
      }
      default: return "M";
    }
  }

  // A name not yet taken in `scope` ("" or ".pkg.Outer"), taken now; `key`
  // adds a further set of names that must differ, such as JSON names.
  std::string unique(const std::string& scope, const std::string& name,
                     std::set<std::string>* keys = nullptr,
                     const std::string& key_prefix = "") {
    // The first clash appends _2, the next _3: with Foo and Foo_2 taken, Foo becomes Foo_3. The
    // number goes onto the given name, not onto the last candidate.
    std::string candidate = name;
    for (int n = 2;; ++n) {
      const std::string full = scope + "." + candidate;
      // Names can differ in full and still share a key: foo_bar and fooBar both fold to foobar, so
      // the second of them becomes fooBar_2.
      const bool key_taken =
          keys != nullptr && keys->count(key_prefix + folded(candidate)) > 0;
      // Packages count as taken too: with a package a.b in the set, a message b in package a would
      // have the same full name.
      if (!taken_.count(full) && !packages_.count(full) && !key_taken) break;
      candidate = name + "_" + std::to_string(n);
    }
    taken_.insert(scope + "." + candidate);
    if (keys != nullptr) keys->insert(key_prefix + folded(candidate));
    return candidate;
  }

  std::string file_name(int i) const {
    const File& file = set_.file(i);
    const std::string base = "f" + std::to_string(i) + ".proto";
    return file.has_folder() ? raw(file.folder()) + "/" + base : base;
  }

  // The syntax the text is written in. An editions file turns into proto2 where the library takes
  // no editions; callers that must tell such a file from a real proto2 one also look at the set's
  // own syntax field.
  Syntax syntax(int i) const {
    const Syntax s = set_.file(i).syntax();
    return s == EDITION_2023 && !protobuf_compat::kTakesEditions ? PROTO2 : s;
  }

  // The indices of the imported files, without duplicates and in the order asked for. The modulo
  // maps any number to an earlier file, which rules out import cycles: in file 3, import 7 means
  // file 1.
  std::vector<int> imports(int i) const {
    std::vector<int> out;
    for (uint32_t j : set_.file(i).import()) {
      // File 0 has no earlier file to import, and the modulo below would divide by zero.
      if (i == 0) break;
      const int index = static_cast<int>(j % static_cast<uint32_t>(i));
      if (std::find(out.begin(), out.end(), index) == out.end()) {
        out.push_back(index);
      }
    }
    return out;
  }

  // What file `i` can name: its own types, then those of its imports.
  Declarations visible(int i) const {
    // Call this once the file's own types are declared. Only direct imports are added, because a
    // plain import does not pass on what it imports itself. The order, own types first, fixes what
    // a ref means.
    Declarations out = declared_[i];
    for (int j : imports(i)) {
      out.messages.insert(out.messages.end(), declared_[j].messages.begin(),
                          declared_[j].messages.end());
      out.enums.insert(out.enums.end(), declared_[j].enums.begin(),
                       declared_[j].enums.end());
    }
    return out;
  }

  // Names every message and enum of the file (and their values), in the
  // set's order, so that fields can name any of them.
  struct MessageNames {
    std::string name;
    // Starts with a dot and serves as the scope for what the message contains.
    std::string full_name;
    // Runs parallel to the message's nested list; message_text pairs the two by position.
    std::vector<MessageNames> nested;
    // The final name of each enum with the final names of its values.
    std::vector<std::pair<std::string, std::vector<std::string>>> enums;
  };

  std::vector<std::string> declare_enum(const Enum& e, const std::string& scope,
                                        const std::string& enum_name) {
    // Values live in the enum's enclosing scope; in proto3 they must also
    // differ with case and the enum's name as prefix left out.
    std::vector<std::string> values;
    // These keys belong to one enum, while the names themselves must be free in the whole
    // enclosing scope.
    std::set<std::string> keys;
    const std::string prefix = folded(enum_name);
    for (const Name& value : e.value()) {
      std::string name = unique(scope, raw(value), &keys);
      std::string f = folded(name);
      // Also takes the value's name without the enum's prefix. For enum Color, COLOR_RED folds to
      // colorred and its rest, red, is taken as well; a later RED then clashes and becomes RED_2.
      if (f.compare(0, prefix.size(), prefix) == 0) keys.insert(f.substr(prefix.size()));
      values.push_back(name);
    }
    // An enum needs at least one value, so an empty one gets a value made from its own name.
    if (values.empty()) values.push_back(unique(scope, enum_name + "_ZERO", &keys));
    return values;
  }

  MessageNames declare_message(const Message& m, const std::string& scope,
                               int file) {
    MessageNames out;
    // The name is settled before anything inside is declared, since the full names of nested types
    // are built on it.
    out.name = unique(scope, raw(m.name()));
    out.full_name = scope + "." + out.name;
    Declared d;
    d.full_name = out.full_name;
    // An editions file has no extendable messages in either build: its syntax is not PROTO2 where
    // editions are taken, and the second test rules it out where it is written as proto2.
    // message_text must use the same condition, or an extension could name a message without a
    // range.
    d.extendable = m.extendable() && syntax(file) == PROTO2 &&
                   set_.file(file).syntax() != EDITION_2023;
    // Added ahead of the nested messages, so indices run outer before inner, the way Reader counts
    // them.
    declared_[file].messages.push_back(d);
    for (const Message& nested : m.nested()) {
      out.nested.push_back(declare_message(nested, out.full_name, file));
    }
    for (const Enum& e : m.enum_()) {
      const std::string name = unique(out.full_name, raw(e.name()));
      out.enums.emplace_back(name, declare_enum(e, out.full_name, name));
      Declared de;
      de.full_name = out.full_name + "." + name;
      de.closed = syntax(file) == PROTO2;
      declared_[file].enums.push_back(de);
    }
    return out;
  }

  std::string type_name(Type type, uint32_t ref, int file,
                        const Declarations& seen) const {
    if (type == MESSAGE && !seen.messages.empty()) {
      // Any ref is valid, as it wraps around the list: with three messages visible, ref 5 names
      // the one at index 2.
      return seen.messages[ref % seen.messages.size()].full_name;
    }
    if (type == ENUM && !seen.enums.empty()) {
      const Declared& e = seen.enums[ref % seen.enums.size()];
      // A proto3 message cannot hold an enum with closed values.
      if (!(e.closed && syntax(file) == PROTO3)) return e.full_name;
    }
    // Reached by plain scalars, but also by a MESSAGE or ENUM with nothing fitting to name, and by
    // a GROUP used as map value or extension type; those become int32.
    return scalar_name(type);
  }

  // The field options: `[...]`, or nothing.
  std::string field_options(const Field& f, Type type, bool repeated,
                            int file) {
    std::vector<std::string> options;
    if (f.pack_on()) {
      options.push_back("(zeb.pack_on) = true");
      // Makes file_text import the option schema, without which the option's name would not
      // resolve.
      uses_option_ = true;
    }
    // The packed option is valid only on repeated fields of packable types, and editions files do
    // not take it. The test uses the type asked for, so an ENUM written as int32 may still be
    // packed.
    if (f.packed() && repeated && is_scalar_number(type) &&
        set_.file(file).syntax() != EDITION_2023) {
      options.push_back("packed = true");
    }
    if ((type == STRING || type == BYTES) && f.string_type() != PLAIN) {
      options.push_back(f.string_type() == CORD ? "ctype = CORD"
                                                : "ctype = STRING_PIECE");
    }
    if (f.deprecated()) options.push_back("deprecated = true");
    if (options.empty()) return "";
    std::string text = " [";
    for (size_t i = 0; i < options.size(); ++i) {
      text += (i ? ", " : "") + options[i];
    }
    return text + "]";
  }

  // Fits the asked label to the syntax: editions files have no label but repeated, proto3 has no
  // required, and proto2 demands a label, so a missing one becomes optional.
  std::string label(Label l, int file) const {
    if (l == REPEATED) return "repeated ";
    // The second test holds where the file is really written as an editions file; written as
    // proto2 it needs the labels below.
    if (set_.file(file).syntax() == EDITION_2023 && syntax(file) != PROTO2) {
      return "";
    }
    if (syntax(file) == PROTO3) return l == OPTIONAL ? "optional " : "";
    return l == REQUIRED ? "required " : "optional ";
  }

  // A field of a message (in a oneof when `in_oneof`); `numbers` holds the
  // numbers taken in the message.
  std::string field_text(const Field& f, const std::string& scope,
                         std::set<std::string>* json, std::set<int>* numbers,
                         int limit, bool in_oneof, int file,
                         const Declarations& seen, const std::string& indent) {
    Type type = f.type();
    // A oneof cannot hold a map.
    if (in_oneof && type == MAP) type = INT32;
    // Groups are written only as plain fields of proto2 files. Elsewhere the field becomes a
    // message field, and its ref picks the message.
    if (type == GROUP && (in_oneof || syntax(file) != PROTO2 ||
                          set_.file(file).syntax() == EDITION_2023)) {
      type = MESSAGE;
    }
    std::string name;
    std::string group;
    if (type == GROUP) {
      // A group is a nested message of a capitalised name and a field of
      // that name in lower case.
      std::string base = raw(f.name());
      base[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(base[0])));
      // A name that starts with an underscore has no capital to take, so a G goes in front: _x
      // becomes G_x.
      if (!std::isupper(static_cast<unsigned char>(base[0]))) base = "G" + base;
      // Both the group's name and its lower case form must be free. With a field foo present, Foo
      // gives the field name foo, which is taken; the next round tries FooG and foog. Group names
      // from failed rounds stay reserved.
      for (;;) {
        group = unique(scope, base);
        name = group;
        std::transform(name.begin(), name.end(), name.begin(), [](char c) {
          return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        });
        if (!taken_.count(scope + "." + name) && !json->count("json:" + folded(name))) break;
        base += "G";
      }
      // unique() has reserved only the group's name, so the field's name and JSON key are entered
      // by hand.
      taken_.insert(scope + "." + name);
      json->insert("json:" + folded(name));
    } else {
      name = unique(scope, raw(f.name()), json, "json:");
    }
    if (type == MAP) {
      // The map's entry message takes a name in the same scope.
      while (taken_.count(scope + "." + camel(name) + "Entry")) {
        // If FooEntry is taken, field foo is renamed foo_m, whose entry is FooMEntry. Names given
        // up on the way stay taken.
        name = unique(scope, name + "_m", json, "json:");
      }
      // Reserves the entry's name, so that a later field, oneof or extension in this message
      // cannot get it.
      taken_.insert(scope + "." + camel(name) + "Entry");
    }
    // The remainder lies between 0 and limit - 1, which keeps an extendable message's fields below
    // its extension range.
    int number = static_cast<int>(f.number() % static_cast<uint32_t>(limit));
    // Moves on from numbers that are zero, already used, or in 19000 to 19999, which protobuf
    // reserves. 19500 steps to 19501 and from there to 20000; if that is used, 20001 follows. At
    // limit - 1 the search starts again from 1.
    while (number == 0 || numbers->count(number) ||
           (number >= 19000 && number <= 19999)) {
      number = number == 0 || number >= limit - 1 ? 1 : number + 1;
      if (number >= 19000 && number <= 19999) number = 20000;
    }
    numbers->insert(number);
    std::string text = indent;
    if (type == MAP) {
      Type key = f.key();
      // Map keys may be integers, bools or strings. Other types become string, a test that relies
      // on bytes, messages, enums, groups and maps coming after STRING in Type.
      if (key == FLOAT || key == DOUBLE || key > STRING) key = STRING;
      // A map cannot be the value of a map.
      Type value = f.value_type() == MAP ? INT32 : f.value_type();
      text += "map<" + std::string(scalar_name(key)) + ", " +
              type_name(value, f.ref(), file, seen) + "> ";
    } else if (type == GROUP) {
      // A group brings its own body, a single field, whatever the set says. Reader leaves group
      // bodies out of the nested messages, which keeps them from being written twice.
      return text + label(f.label(), file) + "group " + group + " = " +
             std::to_string(number) + field_options(f, type, false, file) +
             " {\n" + indent + "  optional int32 value = 1;\n" + indent +
             "}\n";
    } else {
      const bool repeated = !in_oneof && f.label() == REPEATED;
      if (!in_oneof) text += label(f.label(), file);
      text += type_name(type, f.ref(), file, seen) + " ";
      text += name + " = " + std::to_string(number) +
              field_options(f, type, repeated, file) + ";\n";
      return text;
    }
    // Maps carry no label. Passing MAP as the type also keeps packed and ctype off the field.
    return text + name + " = " + std::to_string(number) +
           field_options(f, MAP, false, file) + ";\n";
  }

  // `extend` blocks for the extensions declared in `scope`, one per field.
  std::string extension_text(const Field& f, const std::string& scope,
                             int file, const Declarations& seen,
                             const std::string& indent) {
    // The extendee index counts extendable messages alone, among the file's own and imported ones;
    // Reader computes it the same way.
    std::vector<const Declared*> extendable;
    for (const Declared& d : seen.messages) {
      if (d.extendable) extendable.push_back(&d);
    }
    const bool lite = lite_[file];
    std::string extendee;
    bool own = f.extendee_kind() == OWN_MESSAGE;
    // A proto3 file may extend nothing but the option messages, so extending a message of the set
    // takes a proto2 file.
    if (own && !extendable.empty() && syntax(file) == PROTO2) {
      extendee = extendable[f.extendee() % extendable.size()]->full_name;
    } else if (lite) {
      return "";  // a lite file extends only lite messages
    } else {
      // Also covers a request for a message of the set that cannot be met; it ends at FieldOptions
      // through the default case and must then take a number from the options' range.
      own = false;
      switch (f.extendee_kind()) {
        case MESSAGE_OPTIONS: extendee = ".google.protobuf.MessageOptions"; break;
        case SERVICE_OPTIONS: extendee = ".google.protobuf.ServiceOptions"; break;
        case FILE_OPTIONS: extendee = ".google.protobuf.FileOptions"; break;
        default: extendee = ".google.protobuf.FieldOptions"; break;
      }
      uses_descriptor_ = true;
    }
    // An extension cannot be a map.
    Type type = f.type() == MAP ? INT32 : f.type();
    const std::string name = unique(scope, raw(f.name()));
    // The counter runs on through all files, so no two extensions share a number, even when
    // different files extend the same message. If the first extends an option message it gets
    // 50000, and a second one on a message of the set gets 10001, inside that message's range.
    const int number = (own ? 10000 : 50000) + next_extension_++;
    const bool repeated = f.label() == REPEATED;
    std::string text = indent + "extend " + extendee + " {\n" + indent + "  ";
    if (repeated) {
      // Extensions cannot be required, so such a label falls through to the branches for a single
      // field.
      text += "repeated ";
    } else if (syntax(file) == PROTO2) {
      text += "optional ";
    }
    text += type_name(type, f.ref(), file, seen) + " " + name + " = " +
            std::to_string(number) + field_options(f, type, repeated, file) +
            ";\n" + indent + "}\n";
    return text;
  }

  std::string enum_text(const std::string& name,
                        const std::vector<std::string>& values,
                        const std::string& indent) const {
    std::string text = indent + "enum " + name + " {\n";
    for (size_t i = 0; i < values.size(); ++i) {
      // Numbering from 0 gives the first value zero, which proto3 enums and enums used as map
      // values need.
      text += indent + "  " + values[i] + " = " + std::to_string(i) + ";\n";
    }
    return text + indent + "}\n";
  }

  std::string message_text(const Message& m, const MessageNames& names,
                           int file, const Declarations& seen,
                           const std::string& indent) {
    std::string text = indent + "message " + names.name + " {\n";
    const std::string in = indent + "  ";
    for (int i = 0; i < m.nested_size(); ++i) {
      // `names` must be what declare_message returned for this same message, as the nested
      // messages are matched by position.
      text += message_text(m.nested(i), names.nested[i], file, seen, in);
    }
    for (const auto& e : names.enums) text += enum_text(e.first, e.second, in);
    const bool extendable = m.extendable() && syntax(file) == PROTO2 &&
                            set_.file(file).syntax() != EDITION_2023;
    // Fields of an extendable message stay below 10000, where its extension range begins.
    // Otherwise the limit is protobuf's highest field number, 2^29 - 1.
    const int limit = extendable ? 10000 : 536870911;
    // Shared by the plain fields and the members of oneofs, because protobuf counts both as fields
    // of the message.
    std::set<int> numbers;
    std::set<std::string> json;
    for (const Field& f : m.field()) {
      text += field_text(f, names.full_name, &json, &numbers, limit, false,
                         file, seen, in);
    }
    for (const Oneof& o : m.oneof()) {
      // A oneof without fields does not compile, so it is dropped.
      if (o.field_size() == 0) continue;
      text += in + "oneof " + unique(names.full_name, raw(o.name())) + " {\n";
      for (const Field& f : o.field()) {
        text += field_text(f, names.full_name, &json, &numbers, limit, true,
                           file, seen, in + "  ");
      }
      text += in + "}\n";
    }
    if (extendable) text += in + "extensions 10000 to max;\n";
    for (const Field& f : m.extension()) {
      text += extension_text(f, names.full_name, file, seen, in);
    }
    return text + indent + "}\n";
  }

  std::string service_text(const Service& s, const std::string& scope,
                           const Declarations& seen) {
    const std::string name = unique(scope, raw(s.name()));
    std::string text = "service " + name + " {\n";
    if (s.generate_impl() || s.generate_stub() || s.empty_options()) {
      uses_option_ = true;
      if (s.generate_impl()) {
        text += "  option (zeb.options).generate_impl = true;\n";
      }
      if (s.generate_stub()) {
        text += "  option (zeb.options).generate_stub = true;\n";
      }
      // Sets the option without setting anything in it, which differs from leaving it out. It is
      // written only if neither flag has already set the option.
      if (!s.generate_impl() && !s.generate_stub()) {
        text += "  option (zeb.options) = {};\n";
      }
    }
    if (s.deprecated()) text += "  option deprecated = true;\n";
    for (const Method& m : s.method()) {
      // A method needs a message for input and output; with none visible the service stays empty.
      if (seen.messages.empty()) break;
      const std::string method = unique(scope + "." + name, raw(m.name()));
      text += "  rpc " + method + "(" + (m.client_streaming() ? "stream " : "") +
              seen.messages[m.input() % seen.messages.size()].full_name +
              ") returns (" + (m.server_streaming() ? "stream " : "") +
              seen.messages[m.output() % seen.messages.size()].full_name + ")";
      text += m.deprecated() ? " { option deprecated = true; }\n" : ";\n";
    }
    return text + "}\n";
  }

  std::string file_text(int i) {
    const File& file = set_.file(i);
    // Files come in ascending order, so this only grows the lists; the entries of earlier files
    // stay for their importers.
    declared_.resize(i + 1);
    lite_.resize(i + 1);
    // Both flags are per file and rise while the body is written.
    uses_option_ = file.import_option();
    uses_descriptor_ = false;
    // A file that imports a lite file must be lite itself.
    lite_[i] = file.lite();
    // The imported files' entries already include their own imports, so the flag spreads through
    // indirect imports too.
    for (int j : imports(i)) lite_[i] = lite_[i] || lite_[j];

    std::string package;
    for (const Name& part : file.package()) {
      std::string name = raw(part);
      while (taken_.count(package + "." + name)) name += "_p";
      package += "." + name;
      // Each prefix is recorded: package a.b adds .a and .a.b. Several files may share a package,
      // which is why a part is checked against taken names but not against other packages.
      packages_.insert(package);
    }

    std::vector<MessageNames> messages;
    for (const Message& m : file.message()) {
      messages.push_back(declare_message(m, package, i));
    }
    std::vector<std::pair<std::string, std::vector<std::string>>> enums;
    for (const Enum& e : file.enum_()) {
      const std::string name = unique(package, raw(e.name()));
      enums.emplace_back(name, declare_enum(e, package, name));
      Declared d;
      d.full_name = package + "." + name;
      d.closed = syntax(i) == PROTO2;
      declared_[i].enums.push_back(d);
    }
    // Taken after the declarations and before any body, so a field can name a type that is written
    // further down.
    const Declarations seen = visible(i);

    // The body is built before the head, because only writing it shows whether the option schema
    // or descriptor.proto must be imported.
    std::string body;
    for (int m = 0; m < file.message_size(); ++m) {
      body += message_text(file.message(m), messages[m], i, seen, "");
    }
    for (const auto& e : enums) body += enum_text(e.first, e.second, "");
    for (const Service& s : file.service()) {
      body += service_text(s, package, seen);
    }
    for (const Field& f : file.extension()) {
      body += extension_text(f, package, i, seen, "");
    }

    std::string head;
    if (file.syntax() == EDITION_2023 && protobuf_compat::kTakesEditions) {
      head = "edition = \"2023\";\n";
    } else {
      head = syntax(i) == PROTO3 ? "syntax = \"proto3\";\n"
                                 : "syntax = \"proto2\";\n";
      // Remembered by name, so that to_request can mark the descriptor as an editions file after
      // the text has passed as proto2.
      if (file.syntax() == EDITION_2023) editions_.insert(file_name(i));
    }
    // Drops the leading dot that scopes carry.
    if (!package.empty()) head += "package " + package.substr(1) + ";\n";
    for (int j : imports(i)) head += "import \"" + file_name(j) + "\";\n";
    if (uses_option_) head += std::string("import \"") + kOptionFile + "\";\n";
    if (uses_descriptor_) {
      head += std::string("import \"") + kDescriptorFile + "\";\n";
    }
    if (file.generic_services()) head += "option cc_generic_services = true;\n";
    if (lite_[i]) head += "option optimize_for = LITE_RUNTIME;\n";
    return head + body;
  }

  const ProtoSet& set_;
  std::vector<std::string> service_names_;
  // Full names over all files, since a descriptor pool rejects a name that two of its files
  // define.
  std::set<std::string> taken_;
  std::set<std::string> packages_;
  // Indexed like the set's files, as is lite_; filled up to the file being written.
  std::vector<Declarations> declared_;
  std::vector<bool> lite_;
  std::set<std::string> editions_;
  bool uses_option_ = false;
  bool uses_descriptor_ = false;
  int next_extension_ = 0;
};

// Releases up to 3.21 call AddError with strings, later ones RecordError
// with string views (std::string_view in a C++17 build): each method
// overrides where the release has it.
class Collector : public google::protobuf::io::ErrorCollector,
                  public DescriptorPool::ErrorCollector {
 public:
  // Messages are appended to the string, which the caller owns and which must outlive the
  // collector.
  explicit Collector(std::string* error) : error_(error) {}
  void AddError(int line, int column, const std::string& message) {
    RecordError(line, column, message);
  }
  void RecordError(int line, int column, std::string_view message) {
    *error_ += std::to_string(line + 1) + ":" + std::to_string(column + 1) +
               ": " + std::string(message) + "\n";
  }
  void AddError(const std::string& filename, const std::string& element,
                const google::protobuf::Message* descriptor,
                ErrorLocation location, const std::string& message) {
    RecordError(filename, element, descriptor, location, message);
  }
  // Errors from building descriptors have no position, so file and element name the place instead.
  void RecordError(std::string_view filename, std::string_view element,
                   const google::protobuf::Message*, ErrorLocation,
                   std::string_view message) {
    *error_ += std::string(filename) + ": " + std::string(element) + ": " +
               std::string(message) + "\n";
  }

 private:
  std::string* error_;
};

// `file`'s descriptor as protoc sends it.
FileDescriptorProto sent(const FileDescriptor* file, bool source_info) {
  FileDescriptorProto proto;
  // CopyTo leaves out JSON names and source info, so each is copied by a call of its own.
  file->CopyTo(&proto);
  file->CopyJsonNameTo(&proto);
  if (source_info) file->CopySourceCodeInfoTo(&proto);
  return proto;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> proto_texts(
    const ProtoSet& set) {
  return Writer(set).texts();
}

bool to_request(const ProtoSet& set, CodeGeneratorRequest* request,
                std::string* error) {
  // The Writer is kept after the texts are made, because its list of editions files is needed
  // further down.
  Writer writer(set);
  const auto texts = writer.texts();
  // The option schema and descriptor.proto, from the fuzzer's own generated
  // pool, are built into the pool as protoc builds them: a pool that merely
  // sees them (an underlay) lets files clash with their names.
  static const std::vector<FileDescriptorProto> schemas = [] {
    // descriptor.proto comes first: the option schema extends its messages, and the pool builds
    // the files in this order.
    std::vector<FileDescriptorProto> protos(2);
    FileDescriptorProto::descriptor()->file()->CopyTo(&protos[0]);
    zeb::TorvelServiceOption::descriptor()->file()->CopyTo(&protos[1]);
    return protos;
  }();
  DescriptorPool pool;
  for (const FileDescriptorProto& schema : schemas) pool.BuildFile(schema);
  Collector collector(error);
  // On failure the request keeps what was added up to then, so its content counts only when the
  // result is true.
  request->Clear();
  std::vector<FileDescriptorProto> built;
  for (size_t i = 0; i < texts.size(); ++i) {
    google::protobuf::io::ArrayInputStream input(
        texts[i].second.data(), static_cast<int>(texts[i].second.size()));
    google::protobuf::io::Tokenizer tokenizer(&input, &collector);
    google::protobuf::compiler::Parser parser;
    parser.RecordErrorsTo(&collector);
    FileDescriptorProto proto;
    if (!parser.Parse(&tokenizer, &proto)) return false;
    // The parser does not know the file's name, and later files find their imports in the pool by
    // it.
    proto.set_name(texts[i].first);
    const FileDescriptor* file = pool.BuildFileCollectingErrors(proto, &collector);
    if (file == nullptr) return false;
    // The last file is generated whatever its flag says, so a set with at least one file yields a
    // request with at least one file to generate.
    if (!set.file(static_cast<int>(i)).not_generated() || i + 1 == texts.size()) {
      request->add_file_to_generate(texts[i].first);
    }
  }
  // Every file the files to generate import, in import order.
  std::vector<const FileDescriptor*> order;
  std::set<const FileDescriptor*> seen;
  std::function<void(const FileDescriptor*)> visit =
      [&](const FileDescriptor* file) {
        // A file reached over several imports is added once.
        if (!seen.insert(file).second) return;
        for (int i = 0; i < file->dependency_count(); ++i) {
          visit(file->dependency(i));
        }
        // Added after its imports, because a plugin expects each file to come after those it
        // depends on. Files that no file to generate reaches are left out of the request.
        order.push_back(file);
      };
  for (const std::string& name : request->file_to_generate()) {
    visit(pool.FindFileByName(name));
  }
  for (const FileDescriptor* file : order) {
    *request->add_proto_file() = sent(file, !set.no_source_info());
    // Built against a protobuf without editions, such a file is written as
    // proto2 and sent as an editions file, which the plugin turns down.
    if (writer.editions_files().count(std::string(file->name()))) {
      request->mutable_proto_file()->rbegin()->set_syntax("editions");
    }
  }
  // protoc passes the text after --zeb_out= up to the colon.
  std::string parameter;
  for (char c : set.parameter()) {
    // Keeps printable ASCII without the colon: "a=b:c" becomes "a=bc".
    if (c >= ' ' && c <= '~' && c != ':') parameter += c;
  }
  request->set_parameter(parameter);
  auto* version = request->mutable_compiler_version();
  // The macro packs three numbers into one: 3021012 gives major 3, minor 21 and patch 12.
  version->set_major(GOOGLE_PROTOBUF_VERSION / 1000000);
  version->set_minor(GOOGLE_PROTOBUF_VERSION / 1000 % 1000);
  version->set_patch(GOOGLE_PROTOBUF_VERSION % 1000);
  return true;
}

namespace {

// The seed side: protoc's descriptors back into the set's terms.
class Reader {
 public:
  explicit Reader(const CodeGeneratorRequest& request) {
    const std::set<std::string> generated(request.file_to_generate().begin(),
                                          request.file_to_generate().end());
    for (const FileDescriptorProto& proto : request.proto_file()) {
      // The schemas are not files of the set; Writer imports them where they are used. Types from
      // them are therefore unknown to position().
      if (proto.name() == kOptionFile ||
          proto.name().compare(0, 16, "google/protobuf/") == 0) {
        continue;
      }
      // Taken before the push, so the index is the file's place in protos_ and in the set alike.
      index_[proto.name()] = static_cast<int>(protos_.size());
      protos_.push_back(&proto);
      File* file = set_.add_file();
      file->set_not_generated(generated.count(proto.name()) == 0);
    }
    declared_.resize(protos_.size());
    // Declaring comes first in a pass of its own, because read() looks up types in the file and in
    // its imports.
    for (size_t i = 0; i < protos_.size(); ++i) declare(static_cast<int>(i));
    for (size_t i = 0; i < protos_.size(); ++i) read(static_cast<int>(i));
  }

  const ProtoSet& set() const { return set_; }

 private:
  static Name text(const std::string& name) {
    Name out;
    out.set_text(name);
    return out;
  }

  // Map entries and group bodies, which the set's fields bring along.
  static bool implied(const DescriptorProto& m, const DescriptorProto& nested) {
    // Such messages must not be declared or copied: Writer creates them from the field and does
    // not count them, so counting them here would shift later indices.
    if (nested.options().map_entry()) return true;
    for (const FieldDescriptorProto& f : m.field()) {
      if (f.type() == FieldDescriptorProto::TYPE_GROUP &&
          f.type_name().substr(f.type_name().rfind('.') + 1) == nested.name()) {
        return true;
      }
    }
    return false;
  }

  void declare_message(const DescriptorProto& m, const std::string& scope,
                       int file) {
    const std::string full = scope + "." + m.name();
    Declared d;
    d.full_name = full;
    d.extendable = m.extension_range_size() > 0;
    declared_[file].messages.push_back(d);
    for (const DescriptorProto& nested : m.nested_type()) {
      if (!implied(m, nested)) declare_message(nested, full, file);
    }
    for (const EnumDescriptorProto& e : m.enum_type()) {
      Declared de;
      de.full_name = full + "." + e.name();
      declared_[file].enums.push_back(de);
    }
  }

  void declare(int i) {
    const FileDescriptorProto& proto = *protos_[i];
    // Type names in descriptors start with a dot, so the declared names get one too and can be
    // compared directly.
    const std::string package =
        proto.package().empty() ? "" : "." + proto.package();
    for (const DescriptorProto& m : proto.message_type()) {
      declare_message(m, package, i);
    }
    for (const EnumDescriptorProto& e : proto.enum_type()) {
      Declared d;
      d.full_name = package + "." + e.name();
      declared_[i].enums.push_back(d);
    }
  }

  static uint32_t position(const std::vector<Declared>& list,
                           const std::string& name, bool* found) {
    // The index in the list, or 0 with `found` false when the name is not there. The callers
    // decide what an unknown name turns into.
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].full_name == name) {
        *found = true;
        return static_cast<uint32_t>(i);
      }
    }
    *found = false;
    return 0;
  }

  static Type scalar(FieldDescriptorProto::Type type) {
    switch (type) {
      case FieldDescriptorProto::TYPE_INT64: return INT64;
      case FieldDescriptorProto::TYPE_UINT32: return UINT32;
      case FieldDescriptorProto::TYPE_UINT64: return UINT64;
      case FieldDescriptorProto::TYPE_SINT32: return SINT32;
      case FieldDescriptorProto::TYPE_SINT64: return SINT64;
      case FieldDescriptorProto::TYPE_FIXED32: return FIXED32;
      case FieldDescriptorProto::TYPE_FIXED64: return FIXED64;
      case FieldDescriptorProto::TYPE_SFIXED32: return SFIXED32;
      case FieldDescriptorProto::TYPE_SFIXED64: return SFIXED64;
      case FieldDescriptorProto::TYPE_FLOAT: return FLOAT;
      case FieldDescriptorProto::TYPE_DOUBLE: return DOUBLE;
      case FieldDescriptorProto::TYPE_BOOL: return BOOL;
      case FieldDescriptorProto::TYPE_STRING: return STRING;
      case FieldDescriptorProto::TYPE_BYTES: return BYTES;
      case FieldDescriptorProto::TYPE_MESSAGE: return MESSAGE;
      case FieldDescriptorProto::TYPE_GROUP: return GROUP;
      case FieldDescriptorProto::TYPE_ENUM: return ENUM;
      default: return INT32;
    }
  }

  // The type of `f` as a set's field names it: its kind and `ref`.
  void set_type(const FieldDescriptorProto& f, const Declarations& seen,
                Field* out, bool value) const {
    Type type = scalar(f.type());
    bool found = true;
    uint32_t ref = 0;
    if (type == GROUP) {
      out->set_type(GROUP);
      return;
    }
    // A type that the file's lists do not hold, such as one from a skipped schema, turns the field
    // into an int32.
    if (type == MESSAGE) ref = position(seen.messages, f.type_name(), &found);
    if (type == ENUM) ref = position(seen.enums, f.type_name(), &found);
    if (!found) type = INT32;
    // The kind of a map's value has a field of its own, but the ref is shared: a map's second call
    // replaces the ref of the first.
    if (value) {
      out->set_value_type(type);
    } else {
      out->set_type(type);
    }
    out->set_ref(ref);
  }

  Field field(const FieldDescriptorProto& f, const DescriptorProto* holder,
              const std::string& syntax, const Declarations& seen) const {
    Field out;
    *out.mutable_name() = text(f.name());
    out.set_number(static_cast<uint32_t>(f.number()));
    switch (f.label()) {
      case FieldDescriptorProto::LABEL_REPEATED: out.set_label(REPEATED); break;
      case FieldDescriptorProto::LABEL_REQUIRED: out.set_label(REQUIRED); break;
      default:
        // In proto3 a field without a label is told from an explicit optional one by this flag, as
        // descriptors label both optional.
        out.set_label(syntax == "proto3" && !f.proto3_optional() ? NO_LABEL
                                                                  : OPTIONAL);
    }
    set_type(f, seen, &out, false);
    // A map is a repeated field of its nested entry message.
    if (holder != nullptr && f.type() == FieldDescriptorProto::TYPE_MESSAGE) {
      for (const DescriptorProto& nested : holder->nested_type()) {
        // The dot makes whole names match: .pkg.M.TagsEntry ends with .TagsEntry, while
        // .pkg.M.MyTagsEntry does not.
        const std::string entry = "." + nested.name();
        if (nested.options().map_entry() &&
            f.type_name().size() >= entry.size() &&
            f.type_name().compare(f.type_name().size() - entry.size(),
                                  entry.size(), entry) == 0) {
          // Replaces the int32 that set_type left, entry messages being undeclared. The
          // descriptor's repeated label goes as well, since a map is written without one.
          out.set_type(MAP);
          out.set_label(NO_LABEL);
          // An entry message holds the key as its first field and the value as its second.
          out.set_key(scalar(nested.field(0).type()));
          set_type(nested.field(1), seen, &out, true);
        }
      }
    }
    const auto& options = f.options();
    out.set_pack_on(options.GetExtension(zeb::pack_on));
    out.set_packed(options.packed());
    out.set_deprecated(options.deprecated());
    if (options.ctype() == google::protobuf::FieldOptions::CORD) {
      out.set_string_type(CORD);
    } else if (options.ctype() == google::protobuf::FieldOptions::STRING_PIECE) {
      out.set_string_type(STRING_PIECE);
    }
    if (f.has_extendee()) {
      const std::string& e = f.extendee();
      if (e == ".google.protobuf.FieldOptions") {
        out.set_extendee_kind(FIELD_OPTIONS);
      } else if (e == ".google.protobuf.MessageOptions") {
        out.set_extendee_kind(MESSAGE_OPTIONS);
      } else if (e == ".google.protobuf.ServiceOptions") {
        out.set_extendee_kind(SERVICE_OPTIONS);
      } else if (e == ".google.protobuf.FileOptions") {
        out.set_extendee_kind(FILE_OPTIONS);
      } else {
        // Counts the extendable messages ahead of the match: of A, B and C, where B has no
        // extension range, C gets 1. The comparison precedes the increment so that the match does
        // not count itself.
        uint32_t n = 0;
        for (const Declared& d : seen.messages) {
          if (d.full_name == e) out.set_extendee(n);
          if (d.extendable) ++n;
        }
      }
    }
    return out;
  }

  Message message(const DescriptorProto& m, const std::string& syntax,
                  const Declarations& seen) const {
    Message out;
    *out.mutable_name() = text(m.name());
    out.set_extendable(m.extension_range_size() > 0);
    for (const DescriptorProto& nested : m.nested_type()) {
      if (!implied(m, nested)) *out.add_nested() = message(nested, syntax, seen);
    }
    for (const EnumDescriptorProto& e : m.enum_type()) {
      *out.add_enum_() = enumeration(e);
    }
    // Maps a oneof's index in the descriptor to its copy in the set, which is created when its
    // first member comes up.
    std::map<int, Oneof*> oneofs;
    for (const FieldDescriptorProto& f : m.field()) {
      // A proto3 optional field sits in a oneof that protobuf makes up for it; it is read as a
      // plain field, and its label brings that oneof back.
      if (f.has_oneof_index() && !f.proto3_optional()) {
        Oneof*& o = oneofs[f.oneof_index()];
        if (o == nullptr) {
          o = out.add_oneof();
          *o->mutable_name() = text(m.oneof_decl(f.oneof_index()).name());
        }
        *o->add_field() = field(f, &m, syntax, seen);
      } else {
        *out.add_field() = field(f, &m, syntax, seen);
      }
    }
    for (const FieldDescriptorProto& f : m.extension()) {
      *out.add_extension() = field(f, nullptr, syntax, seen);
    }
    return out;
  }

  static Enum enumeration(const EnumDescriptorProto& e) {
    Enum out;
    *out.mutable_name() = text(e.name());
    // Only the names are kept; Writer numbers the values anew from 0.
    for (const auto& value : e.value()) *out.add_value() = text(value.name());
    return out;
  }

  void read(int i) {
    const FileDescriptorProto& proto = *protos_[i];
    File* file = set_.mutable_file(i);
    if (proto.syntax() == "proto3") file->set_syntax(PROTO3);
    if (proto.syntax() == "editions") file->set_syntax(EDITION_2023);
    std::string part;
    // The added dot ends the last part: a.b is read as "a.b." and gives a and b. An empty package
    // gives just the dot and no part.
    for (char c : proto.package() + ".") {
      if (c != '.') {
        part += c;
      } else if (!part.empty()) {
        *file->add_package() = text(part);
        part.clear();
      }
    }
    const size_t slash = proto.name().rfind('/');
    if (slash != std::string::npos) {
      *file->mutable_folder() = text(proto.name().substr(0, slash));
    }
    file->set_generic_services(proto.options().cc_generic_services());
    file->set_lite(proto.options().optimize_for() ==
                   google::protobuf::FileOptions::LITE_RUNTIME);
    Declarations seen = declared_[i];
    for (const std::string& dependency : proto.dependency()) {
      // Set for an import that nothing uses as well, so that it is written again.
      if (dependency == kOptionFile) file->set_import_option(true);
      const auto found = index_.find(dependency);
      // Skipped schemas have no index, and a set's file can import only files before it. An index
      // below i also passes Writer's modulo unchanged.
      if (found == index_.end() || found->second >= i) continue;
      file->add_import(static_cast<uint32_t>(found->second));
      const Declarations& d = declared_[found->second];
      // Appended in import order, as visible() does, or the refs would point at other types when
      // written.
      seen.messages.insert(seen.messages.end(), d.messages.begin(), d.messages.end());
      seen.enums.insert(seen.enums.end(), d.enums.begin(), d.enums.end());
    }
    for (const DescriptorProto& m : proto.message_type()) {
      *file->add_message() = message(m, proto.syntax(), seen);
    }
    for (const EnumDescriptorProto& e : proto.enum_type()) {
      *file->add_enum_() = enumeration(e);
    }
    for (const auto& s : proto.service()) {
      Service* service = file->add_service();
      *service->mutable_name() = text(s.name());
      const zeb::TorvelServiceOption& options =
          s.options().GetExtension(zeb::options);
      service->set_generate_impl(options.generate_impl());
      service->set_generate_stub(options.generate_stub());
      // An unset option also reads as two false flags, so HasExtension is needed to tell an option
      // that is present but empty.
      service->set_empty_options(s.options().HasExtension(zeb::options) &&
                                 !options.generate_impl() &&
                                 !options.generate_stub());
      service->set_deprecated(s.options().deprecated());
      for (const auto& m : s.method()) {
        Method* method = service->add_method();
        *method->mutable_name() = text(m.name());
        // Not looked at afterwards: a method whose type is unknown gets index 0, the first visible
        // message.
        bool found = false;
        method->set_input(position(seen.messages, m.input_type(), &found));
        method->set_output(position(seen.messages, m.output_type(), &found));
        method->set_client_streaming(m.client_streaming());
        method->set_server_streaming(m.server_streaming());
        method->set_deprecated(m.options().deprecated());
      }
    }
    for (const FieldDescriptorProto& f : proto.extension()) {
      *file->add_extension() = field(f, nullptr, proto.syntax(), seen);
    }
  }

  ProtoSet set_;
  // Points into the request and is used only while the constructor runs.
  std::vector<const FileDescriptorProto*> protos_;
  std::map<std::string, int> index_;
  std::vector<Declarations> declared_;
};

}  // namespace

ProtoSet from_request(const CodeGeneratorRequest& request) {
  // The set is copied out before the temporary Reader goes away.
  return Reader(request).set();
}
