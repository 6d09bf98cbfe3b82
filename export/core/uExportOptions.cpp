#include "uExportOptions.h"

#include <initializer_list>

namespace tolvenik {
namespace {

void SetOnly(TExportOptions& options, std::initializer_list<TExportOption> on) {
  options.values.fill(false);
  for (const TExportOption option : on) options[option] = true;
}

}  // namespace

// Everything that keeps rows out is switched off for the load and back on afterwards, except the
// unique constraints; rows are only deleted for nothing, foreign keys that stay off get indices.
void SetPresetMoreData(TExportOptions& options) {
  using enum TExportOption;
  SetOnly(options, {DisableDomainsBE, ActivateDomains, DisableNotNullCheckBE, DisableTriggers, DisableCustomChecksBE,
                    DisableFKConstraintsBE, DisableIndicesBE, ActivateIndices, ActivateFK, ActivateChecks,
                    ActivateNotNull, ActivateTriggers, CreateIndicesInsteadFK});
}

// Every kind but the unique constraints is switched off and on again, and the rows that keep an
// object from switching on are deleted.
void SetPresetMoreIntegrity(TExportOptions& options) {
  options.values.fill(true);
  options[TExportOption::DisableUniqueConstraintsBE] = false;
  options[TExportOption::ActivateUnique] = false;
  options[TExportOption::DeleteUnique] = false;
}

void SetPresetNotManage(TExportOptions& options) { SetOnly(options, {}); }

}  // namespace tolvenik
