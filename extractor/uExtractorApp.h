#pragma once

namespace tolvenik::extractor {

// The program block: builds the application objects, runs the event loop, gives the exit code.
int RunExtractor(int argc, char** argv);

}  // namespace tolvenik::extractor
