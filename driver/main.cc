/*
 * Packs argc and argv behind one void pointer so that RunOnLargeStack can hand them to RunMain.
 */
#include "driver/startup.h"
#include "sys/os.h"

namespace {
struct Arguments {
  int argc;
  char** argv;
};
void Run(void* p) {
  Arguments* args = static_cast<Arguments*>(p);
  RunMain(args->argc, args->argv);
}
}  // namespace

int main(int argc, char** argv) {
  Arguments args{argc, argv};
  RunOnLargeStack(Run, &args);
  return 0;
}
