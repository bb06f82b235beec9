#include "Data_LoadData.h"
