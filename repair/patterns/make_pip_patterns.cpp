// Writes the page inventory templates of the repair program, pip1024.pat .. pip16384.pat, into the
// folder named by its one argument (made when missing).

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "uPIPRepair.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "cannot make %s: %s\n", folder.c_str(), ec.message().c_str());
    return 1;
  }
  for (const uint32_t pageSize : {1024u, 2048u, 4096u, 8192u, 16384u}) {
    const std::filesystem::path path = folder / tolvenik::repair::PipTemplateName(pageSize);
    const auto image = tolvenik::repair::MakePipTemplate(pageSize);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    file.close();
    if (!file) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
