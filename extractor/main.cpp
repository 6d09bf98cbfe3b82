#include "uExtractorApp.h"

int main(int argc, char** argv) { return tolvenik::extractor::RunExtractor(argc, argv); }
