/* The cheapest protoc plugin there is: reads the whole request and answers
 * with an empty response that declares proto3 optional support. What protoc
 * spends on any plugin at all. */
#include <stdio.h>

int main(void) {
  char buffer[1 << 16];
  while (fread(buffer, 1, sizeof buffer, stdin) > 0) {
  }
  /* CodeGeneratorResponse.supported_features = 1 */
  fwrite("\x10\x01", 1, 2, stdout);
  return 0;
}
