// Placeholder until the external view is built.
#include "camera/ExternalView.h"

void applyExternalView() {}
