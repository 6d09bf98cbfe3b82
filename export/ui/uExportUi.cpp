// The export's windows: the library holds at least this unit until its windows arrive.
namespace tolvenik::exportui {}
