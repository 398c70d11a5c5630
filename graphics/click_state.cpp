// The click record `ZRClickState`: the current click or drag, whose fields count only while
// their validity flags are set. Resetting it leaves every field invalid and the subplot 0.
#include "graphics/graphics.h"

void ZRResetClick(ZRClickState *click) {
  click->flags = 0;
  click->subplot = 0;
}
