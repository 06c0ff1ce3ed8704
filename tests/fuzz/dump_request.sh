#!/bin/sh
# A protoc plugin that saves the request it is given to $ZEB_SEED_FILE and
# answers with an empty response: makes fuzzer seeds from real protos.
cat > "$ZEB_SEED_FILE"
