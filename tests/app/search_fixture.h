// The search tests' catalog with the real dialogs on a hidden frame.
#ifndef BV_TESTS_APP_SEARCH_FIXTURE_H
#define BV_TESTS_APP_SEARCH_FIXTURE_H

#include "app/test_controller_fixture.h"
#include "support/searchfixture.h"

namespace bvtest {

using SearchDialogCatalogTest = SearchCatalogFixture<ControllerTest>;

} // namespace bvtest

#endif
