#pragma once
// Stand-in for the platform's observation facilities: tracked reads with a
// one-shot change callback (`ObservationRegistrar`, `withObservationTracking`),
// published properties of observable objects (`Published`,
// `ObservableObjectPublisher`) and two-way value bindings (`Binding`).
#include "Binding.h"
#include "ObservationRegistrar.h"
#include "Published.h"
