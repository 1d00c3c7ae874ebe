#include "panel/Application.h"

namespace Vosk
{

// Emptied by the program before static destruction begins.
ConstRCPtr<LApplication> ApplicationInstance;

} // namespace Vosk
