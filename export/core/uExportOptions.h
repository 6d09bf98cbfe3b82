#pragma once
// The options of an export of all tables: which kinds of the target's integrity objects are
// switched off before the rows are loaded, which are switched on again afterwards, and what happens
// to the rows that keep an object from switching on. The three presets and the integrity mode that
// picks a preset or the manual choice.

#include <array>
#include <cstddef>

namespace tolvenik {

// The 20 options, in their fixed order.
enum class TExportOption : std::size_t {
  DisableDomainsBE,
  ActivateDomains,
  DeleteDomainsII,
  DisableNotNullCheckBE,
  DisableTriggers,
  DisableCustomChecksBE,
  DisableUniqueConstraintsBE,
  DisableFKConstraintsBE,
  DisableIndicesBE,
  ActivateIndices,
  ActivateFK,
  ActivateUnique,
  ActivateChecks,
  ActivateNotNull,
  ActivateTriggers,
  DeleteNULLS,
  DeleteChecks,
  DeleteUnique,
  CreateIndicesInsteadFK,
  DeleteIndexUniqueII,
};
inline constexpr std::size_t kExportOptionCount = 20;

struct TExportOptions {
  std::array<bool, kExportOptionCount> values{};

  [[nodiscard]] bool operator[](TExportOption option) const { return values[static_cast<std::size_t>(option)]; }
  [[nodiscard]] bool& operator[](TExportOption option) { return values[static_cast<std::size_t>(option)]; }
  friend bool operator==(const TExportOptions&, const TExportOptions&) = default;
};

// The integrity mode of an export of all tables.
inline constexpr int kIntegrityMoreData = 0;       // preset "More restored data"
inline constexpr int kIntegrityMoreIntegrity = 1;  // preset "More data integrity"
inline constexpr int kIntegrityManual = 2;         // the options dialog
inline constexpr int kIntegrityNotManage = 3;      // preset "Not Manage": nothing is switched

// The presets, written into the whole record.
void SetPresetMoreData(TExportOptions& options);
void SetPresetMoreIntegrity(TExportOptions& options);
void SetPresetNotManage(TExportOptions& options);

}  // namespace tolvenik
