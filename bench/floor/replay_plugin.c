/* Answers protoc instantly with a response saved earlier, from the file
 * named by $ZEB_REPLAY_FILE: protoc's own cost of taking in and inserting
 * this plugin's text, without the plugin's work. */
#include <stdio.h>
#include <stdlib.h>

int main(void) {
  char buffer[1 << 16];
  size_t n;
  const char* path = getenv("ZEB_REPLAY_FILE");
  FILE* saved = path ? fopen(path, "rb") : NULL;
  while (fread(buffer, 1, sizeof buffer, stdin) > 0) {
  }
  if (saved == NULL) {
    fprintf(stderr, "replay_plugin: set ZEB_REPLAY_FILE to a saved response\n");
    return 1;
  }
  while ((n = fread(buffer, 1, sizeof buffer, saved)) > 0) {
    fwrite(buffer, 1, n, stdout);
  }
  fclose(saved);
  return 0;
}
