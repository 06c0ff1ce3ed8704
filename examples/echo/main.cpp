// Runs the generated scaffolding in one process: the call mapper splits a
// request of ten items into slices of three, each slice is answered locally,
// the response merger joins the answers; then the server class takes a call
// with no inference service registered behind it.
#include <iostream>
#include <string>

#include <google/protobuf/stubs/callback.h>

// A test helper of this repository (tests/doubles/include), not part of the
// RPC or serving frameworks: it stands in for the RPC framework's parallel
// channel, which a real client hands the mapper and merger to instead.
#include "channel_driver.h"
#include "echo.pb.h"

int main() {
  demo::EchoRequest request;
  for (int i = 0; i < 10; ++i) {
    request.add_items()->set_text("item" + std::to_string(i));
  }
  request.set_user("example");

  kelvo::torvel_serving::sdk_cpp::Stub stub(
      &demo::EchoRequest::default_instance(),
      &demo::EchoResponse::default_instance());
  demo::EchoService_StubCallMapper mapper(3, &stub);
  demo::EchoService_StubResponseMerger merger(3, &stub);
  demo::EchoResponse response;
  // The test helper plays the parallel channel over eight sub-channels.
  const auto outcome = testchannel::run(
      mapper, merger, demo::EchoService::descriptor()->FindMethodByName("inference"),
      request, &response, 8,
      [](const google::protobuf::Message& sub_request,
         google::protobuf::Message* sub_response) {
        // The backend echoes the items of its slice.
        *dynamic_cast<demo::EchoResponse&>(*sub_response).mutable_items() =
            dynamic_cast<const demo::EchoRequest&>(sub_request).items();
      });
  std::cout << "sub-calls: " << outcome.channels.size()
            << ", skipped: " << outcome.skipped
            << ", items back: " << response.items_size()
            << ", last: " << response.items(9).text() << "\n";

  kelvo::rpc::Controller cntl;
  demo::EchoResponse server_response;
  demo::EchoServiceImpl::instance().inference(
      &cntl, &request, &server_response,
      google::protobuf::NewCallback(+[] { std::cout << "done ran\n"; }));
  std::cout << "server: " << cntl.ErrorCode() << " " << cntl.ErrorText() << "\n";
  return outcome.failed() ? 1 : 0;
}
