// The header that user code includes for a generated file: protoc's, into
// which the plugin inserted its classes, or the plugin's own beside it
// (targets built with ZEB_STANDALONE). User code changes only this line.
#ifndef ZEB_TESTS_RUNTIME_GENERATED_H_
#define ZEB_TESTS_RUNTIME_GENERATED_H_

#define ZEB_GENERATED_STRING(path) #path
#ifdef ZEB_STANDALONE
#define ZEB_GENERATED(base) ZEB_GENERATED_STRING(base.zeb.pb.h)
#else
#define ZEB_GENERATED(base) ZEB_GENERATED_STRING(base.pb.h)
#endif

#endif  // ZEB_TESTS_RUNTIME_GENERATED_H_
