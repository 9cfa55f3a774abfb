#include "pane.h"

TPaneTable Panes;
