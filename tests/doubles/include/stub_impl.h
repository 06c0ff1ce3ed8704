// Test double: the serving client's stub implementation header.
#ifndef ZEB_TESTS_DOUBLES_STUB_IMPL_H_
#define ZEB_TESTS_DOUBLES_STUB_IMPL_H_

#include "factory.h"
#include "stub.h"

#endif  // ZEB_TESTS_DOUBLES_STUB_IMPL_H_
