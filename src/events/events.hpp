// The event records of the searches and screenings, the reports that gather them, and the
// records of a cross-tag analysis.
#pragma once

#include "events/close_approach.hpp"
#include "events/close_approach_report.hpp"
#include "events/cross_tag_report.hpp"
#include "events/field_of_view_candidate.hpp"
#include "events/field_of_view_report.hpp"
#include "events/horizon_access.hpp"
#include "events/horizon_access_report.hpp"
#include "events/maneuver_event.hpp"
#include "events/maneuver_report.hpp"
#include "events/proximity_event.hpp"
#include "events/proximity_report.hpp"
