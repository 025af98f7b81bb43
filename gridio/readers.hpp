// The grid readers: the sizing scan, the grid reader family and the
// flow-direction grid reader. Grid vectors are 0-based spans here: the entry of
// grid index k (row by row from the top row, 1-based) is at k - 1, and so is the
// entry of cell number n.
//
// Every reader ends the run itself (end_run) when the file cannot be opened or
// read, after writing its lines to the console and the log.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "header.hpp"
#include "runend.hpp"

namespace gridio {

enum class Program { drainsort, nullprobe };

// Sizing scan: reads the file once and reports its counts, cell size, no-data
// value and number of data cells, holding one row at a time. `infil` comes back
// left-aligned. Refuses a header without row or column count, counts below 1
// and grids of more than 2147483647 cells, so that the caller can allocate.
void ssizgrd(int32_t& nrow, int32_t& ncol, double& celsiz, double& nodat, int32_t& imax, std::string& infil,
             Header& header, const Report& rep, Program who);

// Drainsort's elevation reader: every value into pf1 (by grid index), the data
// cells into pf (by cell number) and their numbers into cel (0 at nodata cells).
// Positions of rows the file does not hold get the no-data value. `imax` is the
// capacity of pf on entry and the number of data cells on return. Elevations that
// are not finite numbers are refused.
void srdgrd1(int64_t grd, int32_t& ncol, int32_t& nrow, double& celsiz, double& nodat, std::span<float> pf,
             std::span<float> pf1, int32_t& ctr, int32_t& imax, std::string& infil, Header& header,
             std::span<int32_t> cel, const Report& rep);

// Nullprobe's reader: as srdgrd1 without the cell numbers; pf may be empty, then
// only pf1 is filled. `imax` is the capacity of pf.
void srdgrd(int64_t grd, int32_t& ncol, int32_t& nrow, double& celsiz, double& nodat, std::span<float> pf,
            std::span<float> pf1, int32_t& ctr, int32_t imax, const std::string& infil, Header& header,
            const Report& rep);

// Flow-direction reader: the integer code of every position into dir. `nrow`
// and `ncol` are replaced when the header names them; `nodata` is -9999 unless
// the header names one, and `nodata_line` the header line that does (unchanged
// when none does).
void rdflodir(int64_t grd, int32_t& nrow, int32_t& ncol, std::span<int32_t> dir, std::string& direc, double& nodata,
              int& nodata_line, const Report& rep);

}  // namespace gridio
