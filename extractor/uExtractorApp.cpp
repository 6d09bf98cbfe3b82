#include "uExtractorApp.h"

#include "uGuard.h"

namespace tolvenik::extractor {

int RunExtractor(int argc, char** argv) {
  desktop::TGuardedApplication app(argc, argv);
  return 0;
}

}  // namespace tolvenik::extractor
