// The process entry of the desktop application.
#include "apps/desktop/src/app.h"

int main() {
  return vorlane::app::run();
}
