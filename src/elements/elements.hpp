// The element types: Cartesian vectors and states, geodetic positions, Keplerian and
// equinoctial elements, horizon and topocentric elements and states.
#pragma once

#include "elements/cartesian_state.hpp"
#include "elements/cartesian_vector.hpp"
#include "elements/equinoctial_elements.hpp"
#include "elements/geodetic_position.hpp"
#include "elements/horizon_elements.hpp"
#include "elements/horizon_state.hpp"
#include "elements/keplerian_elements.hpp"
#include "elements/keplerian_state.hpp"
#include "elements/spherical_vector.hpp"
#include "elements/topocentric_elements.hpp"
#include "elements/topocentric_state.hpp"
