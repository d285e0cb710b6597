#pragma once
// A small reactive layer: publishers, subscriptions and the operators the
// system uses. See Publisher.h for the model (recipes, per-subscription state,
// synchronous delivery) and Subjects.h for the thread-safety contract.
#include "Future.h"
#include "Just.h"
#include "Publisher.h"
#include "Subjects.h"
#include "Subscription.h"
