# Sources of the sgp4 library.
target_sources(selvarin_engine PRIVATE
)
