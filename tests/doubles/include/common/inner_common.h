// Test double: what the serving framework's common header brings along.
#ifndef ZEB_TESTS_DOUBLES_COMMON_INNER_COMMON_H_
#define ZEB_TESTS_DOUBLES_COMMON_INNER_COMMON_H_

#include <sys/time.h>

#include <cstdint>
#include <string>

#include "base/base.h"
#include "kelvo/rpc/controller.h"
#include "test_log.h"

#endif  // ZEB_TESTS_DOUBLES_COMMON_INNER_COMMON_H_
