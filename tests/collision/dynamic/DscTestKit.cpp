#include "tests/collision/dynamic/DscTestKit.h"

ZtDTIT<dsctest::TestModel> dsctest::TestModel::DTI("dsctest::TestModel", &cUnit::DTI, sizeof(dsctest::TestModel), 0,
                                                   0, 0);
