"""mattrim on a Dask cluster: a frame sequence split into chunks, one task per chunk."""
