// Split and merge of one request of 10,000 items through the channel driver:
// the generated call mapper and merger, against a generic splitter written
// with protobuf reflection doing the same job, and against the floor.
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "channel_driver.h"
#include "split_bench.pb.h"

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using kelvo::torvel_serving::sdk_cpp::Stub;

constexpr int kItems = 10000;

// The request is built on the first call and kept until the process ends: the lambda runs once,
// and the pointer is never deleted. Every variant therefore reads the same object, and none may
// change it.
const splitbench::SplitRequest& request() {
  static const splitbench::SplitRequest* made = [] {
    auto* r = new splitbench::SplitRequest;
    for (int i = 0; i < kItems; ++i) {
      splitbench::Item* item = r->add_items();
      item->set_key("item-" + std::to_string(i));
      item->set_value(i * 0.5f);
      // Item i carries ids i and i + 1, so item 7 holds 7 and 8; each copy of an item has a nested
      // repeated field to copy as well.
      item->add_ids(i);
      item->add_ids(i + 1);
      // One entry per item keeps item_ids as long as items. ReflectionMapper relies on such equal
      // lengths, since it takes its total from one field only.
      r->add_item_ids(i);
    }
    r->set_user("bench-user");
    r->mutable_context()->set_device("phone");
    r->mutable_context()->set_timestamp(1700000000);
    r->add_tags("a");
    r->add_tags("b");
    r->set_version(3);
    return r;
  }();
  return *made;
}

// The backend: answers every item of its slice.
void backend(const Message& sub_request, Message* sub_response) {
  // The casts are unchecked, so callers must pass exactly these two types; the stubs below are set
  // up with the default instances of the same types.
  const auto& req = static_cast<const splitbench::SplitRequest&>(sub_request);
  auto* res = static_cast<splitbench::SplitResponse*>(sub_response);
  *res->mutable_items() = req.items();
  *res->mutable_item_ids() = req.item_ids();
}

const google::protobuf::MethodDescriptor* inference() {
  return splitbench::SplitService::descriptor()->FindMethodByName("inference");
}

// Division rounded up, so that a last partial slice still gets a channel: size 100 gives 10099 /
// 100 = 100 channels, size 3000 gives 12999 / 3000 = 4. The size must not be zero.
int channels_for(uint32_t package_size) {
  return static_cast<int>((kItems + package_size - 1) / package_size);
}

// Compares only the number of merged items, which is cheap enough to run in each iteration;
// contents, order and item_ids are not looked at.
void check(const splitbench::SplitResponse& merged, benchmark::State& state) {
  if (merged.items_size() != kItems) state.SkipWithError("lost items");
}

void BM_Generated(benchmark::State& state) {
  const uint32_t package_size = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    // Stub, mapper, merger and response are made anew in each iteration, so their construction is
    // part of the measured time. The response has to start empty, or the items of earlier
    // iterations would add to the count.
    Stub stub(&splitbench::SplitRequest::default_instance(),
              &splitbench::SplitResponse::default_instance());
    splitbench::SplitService_StubCallMapper mapper(package_size, &stub);
    splitbench::SplitService_StubResponseMerger merger(package_size, &stub);
    splitbench::SplitResponse merged;
    testchannel::run(mapper, merger, inference(), request(), &merged,
                     channels_for(package_size), backend, false);
    check(merged, state);
  }
}

// A generic splitter: the same slicing and copying, through reflection.
class ReflectionMapper : public kelvo::rpc::CallMapper {
 public:
  ReflectionMapper(uint32_t package_size, Stub* stub)
      : package_size_(package_size), stub_(stub) {}

  // Sorts the request's fields by the pack_on option, copies the range of items belonging to this
  // channel and then the shared fields whole. With size 3000, channel 3 starts at 9000 and ends at
  // min(10000, 12000) = 10000, and channel 4 would be skipped.
  kelvo::rpc::SubCall Map(int channel_index,
                          const google::protobuf::MethodDescriptor* method,
                          const Message* request, Message*) override {
    const google::protobuf::Descriptor* d = request->GetDescriptor();
    const Reflection* r = request->GetReflection();
    std::vector<const FieldDescriptor*> items;
    std::vector<const FieldDescriptor*> shared;
    for (int i = 0; i < d->field_count(); ++i) {
      const FieldDescriptor* f = d->field(i);
      (f->options().GetExtension(zeb::pack_on) ? items : shared).push_back(f);
    }
    // The first pack_on field sets the total for all of them, so the message needs at least one,
    // and the others must be as long, because the same indexes are read from each.
    const int total = r->FieldSize(*request, items[0]);
    const int start = package_size_ * channel_index;
    if (start >= total) return kelvo::rpc::SubCall::Skip();
    const int end = std::min<int>(total, package_size_ * (channel_index + 1));
    Message* sub = stub_->fetch_request();
    // The field descriptors come from the request and are used on the sub-request too, which works
    // only while both are of the same message type.
    const Reflection* sr = sub->GetReflection();
    for (const FieldDescriptor* f : items) {
      for (int i = start; i < end; ++i) {
        // Only the element types listed here are copied; a pack_on field of another type makes the
        // whole call Bad rather than dropping its values silently.
        switch (f->cpp_type()) {
          case FieldDescriptor::CPPTYPE_MESSAGE:
            sr->AddMessage(sub, f)->CopyFrom(r->GetRepeatedMessage(*request, f, i));
            break;
          case FieldDescriptor::CPPTYPE_INT64:
            sr->AddInt64(sub, f, r->GetRepeatedInt64(*request, f, i));
            break;
          default:
            return kelvo::rpc::SubCall::Bad();
        }
      }
    }
    for (const FieldDescriptor* f : shared) {
      if (f->is_repeated()) {
        for (int i = 0; i < r->FieldSize(*request, f); ++i) {
          // The type is not looked at here: a shared repeated field has to be a repeated string.
          sr->AddString(sub, f, r->GetRepeatedString(*request, f, i));
        }
      } else if (r->HasField(*request, f)) {
        // Fields that are not set never get here and stay unset in the sub-request.
        switch (f->cpp_type()) {
          case FieldDescriptor::CPPTYPE_MESSAGE:
            sr->MutableMessage(sub, f)->CopyFrom(r->GetMessage(*request, f));
            break;
          case FieldDescriptor::CPPTYPE_STRING:
            sr->SetString(sub, f, r->GetString(*request, f));
            break;
          case FieldDescriptor::CPPTYPE_INT32:
            sr->SetInt32(sub, f, r->GetInt32(*request, f));
            break;
          default:
            return kelvo::rpc::SubCall::Bad();
        }
      }
    }
    return kelvo::rpc::SubCall(method, sub, stub_->fetch_response(), 0);
  }

 private:
  uint32_t package_size_;
  // Not owned: the stub must outlive the mapper, so callers declare it first.
  Stub* stub_;
};

class MergeFromMerger : public kelvo::rpc::ResponseMerger {
 public:
  // MergeFrom appends repeated fields, so the merged items follow the order in which the driver
  // hands over the sub-responses.
  Result Merge(Message* response, const Message* sub_response) override {
    response->MergeFrom(*sub_response);
    return MERGED;
  }
};

void BM_Reflection(benchmark::State& state) {
  const uint32_t package_size = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    Stub stub(&splitbench::SplitRequest::default_instance(),
              &splitbench::SplitResponse::default_instance());
    ReflectionMapper mapper(package_size, &stub);
    MergeFromMerger merger;
    splitbench::SplitResponse merged;
    auto outcome = testchannel::run(mapper, merger, inference(), request(),
                                    &merged, channels_for(package_size), backend,
                                    false);
    if (outcome.bad > 0) state.SkipWithError("reflection splitter failed");
    check(merged, state);
  }
}

// The floor: one CopyFrom of the whole request and one MergeFrom of the whole
// response, with no splitting, no backend and no driver.
void BM_FloorCopyAndMerge(benchmark::State& state) {
  splitbench::SplitResponse answer;
  // Runs before the loop, so neither building the request nor the backend's copying is timed.
  backend(request(), &answer);
  for (auto _ : state) {
    splitbench::SplitRequest copy;
    copy.CopyFrom(request());
    splitbench::SplitResponse merged;
    merged.MergeFrom(answer);
    // Nothing else reads the copy, so without this the compiler would be free to drop the work.
    benchmark::DoNotOptimize(copy);
    check(merged, state);
  }
}

// The floor plus the backend's own work, which the split runs also pay.
void BM_FloorWithBackend(benchmark::State& state) {
  for (auto _ : state) {
    splitbench::SplitRequest copy;
    copy.CopyFrom(request());
    splitbench::SplitResponse answer;
    backend(copy, &answer);
    splitbench::SplitResponse merged;
    merged.MergeFrom(answer);
    check(merged, state);
  }
}

// The sizes 1, 100 and 10000 give 10000, 100 and 1 channels, from one item per sub-call to no
// split at all.
BENCHMARK(BM_Generated)->Arg(1)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reflection)->Arg(1)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorCopyAndMerge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorWithBackend)->Unit(benchmark::kMillisecond);

// `runtime_bench --once VARIANT [PACKAGE_SIZE]` runs one variant once, for
// counting instructions under callgrind: wall time on a shared machine is not
// repeatable, instruction counts are. Every run first builds the request and
// the whole answer; VARIANT "setup" stops there, and is subtracted.
int run_once(const std::string& variant, uint32_t package_size) {
  splitbench::SplitResponse answer;
  backend(request(), &answer);
  if (variant == "setup") return 0;
  if (variant == "floor" || variant == "floor_backend") {
    splitbench::SplitRequest copy;
    copy.CopyFrom(request());
    splitbench::SplitResponse merged;
    if (variant == "floor_backend") {
      splitbench::SplitResponse fresh;
      // A second backend run, on top of the one in the setup, so it remains after the subtraction.
      backend(copy, &fresh);
      merged.MergeFrom(fresh);
    } else {
      merged.MergeFrom(answer);
    }
    return merged.items_size() == kItems ? 0 : 1;
  }
  Stub stub(&splitbench::SplitRequest::default_instance(),
            &splitbench::SplitResponse::default_instance());
  // Held by base class so that both variants go through the same run call below.
  std::unique_ptr<kelvo::rpc::CallMapper> mapper;
  std::unique_ptr<kelvo::rpc::ResponseMerger> merger;
  if (variant == "generated") {
    mapper.reset(new splitbench::SplitService_StubCallMapper(package_size, &stub));
    merger.reset(new splitbench::SplitService_StubResponseMerger(package_size, &stub));
  } else if (variant == "reflection") {
    mapper.reset(new ReflectionMapper(package_size, &stub));
    merger.reset(new MergeFromMerger);
  } else {
    return 2;
  }
  splitbench::SplitResponse merged;
  testchannel::run(*mapper, *merger, inference(), request(), &merged,
                   channels_for(package_size), backend, false);
  return merged.items_size() == kItems ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Handled before the benchmark library sees the arguments. The package size may be left out for
  // setup and the floor variants, which never read it; the splitting variants divide by it.
  if (argc >= 3 && std::string(argv[1]) == "--once") {
    return run_once(argv[2], argc >= 4 ? std::stoul(argv[3]) : 0);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
