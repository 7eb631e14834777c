// The configuration command table.
#include "config/commands.h"

namespace darv {

// Looked up front to back; the first equal code wins.
const ConfigCommand kConfigCommandTable[] = {
    {2, ConfigRestart},
    {0, ConfigChallenge},
    {1, ConfigCredential},
    {0, nullptr},
};

}  // namespace darv
