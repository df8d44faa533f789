"""Times the benchmark workloads through torvex-job and oneelectron (run by scripts/benchmark).

Each work gets a fresh job folder under build/benchmark/ whose programs print every step's CPU
seconds to DIR/out (print level 6 = 3). Every timed program runs N times in a row; a row of the
table keeps the best of its runs and the largest resident size of the program's processes. The
J/K works take the median of the builds of one SCF (`orbitals --jk analytic`, or `--jk grid` for
the grid works, whose set-up, `torvex-job new`, has a row of its own); the LMP2 works start from
an exact SCF's orbitals, solved once for the works of one molecule and J/K mode, with zero
amplitudes.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
from dataclasses import dataclass, field
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BIN = ROOT / "build" / "release" / "bin"
WORKLOADS = ROOT / "benchmarks" / "workloads"
JOBS = ROOT / "build" / "benchmark"

# "  cpu seconds-  <label, 10 characters>  user:<F10.3>   user+sys:<F10.3>"; both figures are
# user plus kernel time, the second is the one kept.
STEP_LINE = re.compile(r"cpu seconds-  (.{10})  user:\s*\S+\s+user\+sys:\s*(\S+)")

# The energy lines of zwq.log as solv reads them (one character and F11.5 on lines 3 and 6).
ZWQ_LOG = "ZWQ\nenergies\nr{:11.5f}\n\n\nc{:11.5f}\n".format(-15.25, 2.5)


@dataclass
class Row:
    """One line of the table: a step, a whole program, or a whole process."""

    measured: str  # as printed in the table
    program: str  # the program whose runs it comes from
    label: str | None = None  # the 10-character timer label in DIR/out; None for a whole process
    target: str = ""  # the figure the speed work aims at


@dataclass
class Work:
    name: str
    xyz: Path
    basis: str
    programs: list[str]  # each run N times, in this order
    rows: list[Row]
    small: bool = False  # one of the works of --quick
    orbitals: bool = True  # the core-Hamiltonian orbitals, after the first program
    solvation: bool = False  # a job for the ZWQ reader, with a zwq.spc made from NAME.charges
    jk: str = "grid"  # the job's J/K mode: grid, or analytic (torvex-job new --jk)
    lmp2: bool = False  # each run: fresh LMP2 inputs (zero amplitudes), lmp2gda, der1a, lmp2gdb
    scf: bool = False  # the J/K builds of one `orbitals --jk analytic` (or grid, for a grid job), after onee
    mp2: bool = False  # each run: the MP2 gradient road and lmp2dip on the solved job, step by step
    named_only: bool = False  # hours long: run only when asked for by name


def step(label, program, target=""):
    return Row(f'the step "{label}"', program, label, target)


def whole(program, target="", measured=None, label=None):
    return Row(measured or f"all of {program}", program, f"{label or program:<10}", target)


def process(program, target=""):
    return Row(f"{program} as a whole process", program, None, target)


def road(program, measured, target=""):
    """A step of the MP2 road, as a whole process (its CPU seconds with its children's)."""
    return Row(measured, program, None, target)


# The MP2 gradient road after the SCF, in order; lmp2dip runs on a copy made after `lmp2`.
MP2_ROAD = ["lmp2", "lmp2gda", "der1a", "lmp2gdb", "lmp2 --finish"]


def exact_build(target=""):
    return Row('one exact J/K build (the median "J/K build" of orbitals --jk analytic)', "orbitals", "J/K build",
               target)


def grid_build(target=""):
    return Row('one grid J/K build (the median "J/K build" of orbitals --jk grid)', "orbitals", "J/K build",
               target)


def grid_setup(target=""):
    return Row("the grid set-up (torvex-job new: the grid and the cut-off sets)", "new", None, target)


# "J/K build (analytic)      0.073 CPU seconds": one line of `torvex-job orbitals` a build.
JK_BUILD_LINE = re.compile(r"^J/K build \((?:analytic|grid)\)\s+(\S+) CPU seconds", re.MULTILINE)


WORKS = [
    Work("water", ROOT / "examples" / "water.xyz", "6-31g**", ["onee"],
         [process("onee", "0.05 s")],
         small=True, orbitals=False),
    Work("water8", WORKLOADS / "water8.xyz", "6-31g**", ["onee", "der1a", "der2a", "der2nda", "solv"],
         [whole("onee"), whole("der1a"), whole("der2a", "5 s"), whole("der2nda", "5 s"),
          whole("solv", "0.6 s", "all of solv, 5000 charges")],
         small=True, solvation=True),
    Work("water32", WORKLOADS / "water32.xyz", "6-31g**", ["onee", "der1a"],
         [step("onee ints ", "onee", "0.17 s"), step("canorth   ", "onee"), whole("onee"),
          whole("der1a", "1.4 s")]),
    Work("water64", WORKLOADS / "water64.xyz", "6-31g**", ["onee", "der1a"],
         [step("onee ints ", "onee"), step("canorth   ", "onee"), whole("onee", "300 MB"),
          whole("der1a", "300 MB")]),
    Work("silver8", WORKLOADS / "silver8.xyz", "lanl2dz", ["onee", "der1a"],
         [step(" get ecp  ", "onee", "3 s"), whole("onee"), whole("der1a", "10 s")]),
    Work("water8-jk", WORKLOADS / "water8.xyz", "6-31g**", ["orbitals"], [exact_build()],
         jk="analytic", scf=True),
    Work("water16-jk", WORKLOADS / "water16.xyz", "6-31g**", ["orbitals"], [exact_build("10.8 s")],
         jk="analytic", scf=True),
    Work("water32-jk", WORKLOADS / "water32.xyz", "6-31g**", ["orbitals"], [exact_build()],
         jk="analytic", scf=True, named_only=True),
    Work("water16-gridjk", WORKLOADS / "water16.xyz", "6-31g**", ["orbitals"], [grid_setup(), grid_build("4.4 s")],
         scf=True),
    Work("water32-gridjk", WORKLOADS / "water32.xyz", "6-31g**", ["orbitals"], [grid_setup(), grid_build()],
         scf=True, named_only=True),
    Work("water8-mp2", WORKLOADS / "water8.xyz", "6-31g**", ["orbitals"] + MP2_ROAD + ["lmp2dip"],
         [road("orbitals", "`orbitals --jk analytic` (one exact SCF)"),
          road("lmp2", "`torvex-job lmp2` (canonical MP2 amplitudes)"), road("lmp2gda", "all of lmp2gda"),
          road("der1a", "all of der1a"), road("lmp2gdb", "all of lmp2gdb"),
          road("lmp2 --finish", "`torvex-job lmp2 --finish`"), road("lmp2dip", "all of lmp2dip"),
          road("road", "the whole road, SCF to `lmp2 --finish`", "307 s")],
         jk="analytic", mp2=True),
    Work("water16-grid", WORKLOADS / "water16.xyz", "6-31g**", ["lmp2gda", "lmp2gdb"],
         [whole("lmp2gda"), whole("lmp2gdb", measured="all of lmp2gdb", label="lmp2gderiv")],
         lmp2=True),
    Work("water16-analytic", WORKLOADS / "water16.xyz", "6-31g**", ["lmp2gda", "lmp2gdb"],
         [whole("lmp2gda"), whole("lmp2gdb", measured="all of lmp2gdb", label="lmp2gderiv")],
         jk="analytic", lmp2=True),
]


@dataclass
class Measure:
    seconds: list[float] = field(default_factory=list)
    peak_kb: int = 0


def run_captured(command):
    """Runs a command; its output, CPU seconds (with its children's) and largest resident size in kB."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    output = process.stdout.read()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"scripts/benchmark: {' '.join(map(str, command))} failed ({process.returncode}):\n{output}")
    return output, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def run(command):
    """Runs a command; its CPU seconds (with its children's) and largest resident size in kB."""
    _, seconds, peak_kb = run_captured(command)
    return seconds, peak_kb


def make_job(work, job=None):
    job = job or JOBS / work.name
    shutil.rmtree(job, ignore_errors=True)
    JOBS.mkdir(parents=True, exist_ok=True)
    command = [BIN / "torvex-job", "new", job, "--xyz", work.xyz, "--basis", work.basis, "--set", "print:6=3",
               "--jk", work.jk]
    if work.solvation:
        command += ["--solvation", "zwq"]
    seconds, peak_kb = run(command)
    if work.solvation:
        write_zwq_files(job, work.xyz.with_suffix(".charges"))
    job_setup[job] = Measure([seconds], peak_kb)
    return job


# The CPU seconds and peak of the `torvex-job new` that made each job folder.
job_setup = {}


def write_zwq_files(job, charges):
    """zwq.spc: three header lines, then one record "x y z q" a charge (angstrom); and zwq.log."""
    records = charges.read_text()
    (job / "zwq.spc").write_text("ZWQ surface charges\n x y z q\n\n" + records)
    (job / "zwq.log").write_text(ZWQ_LOG)


def step_seconds(text):
    """The seconds of each step label in one program's output, summed over repeated lines."""
    steps = {}
    for match in STEP_LINE.finditer(text):
        steps[match.group(1)] = steps.get(match.group(1), 0.0) + float(match.group(2))
    return steps


def run_program(job, program):
    """One run of a program: its process's CPU seconds and peak, and the steps it printed."""
    out_file = job / "out"
    start = out_file.stat().st_size if out_file.exists() else 0
    seconds, peak_kb = run([BIN / "torvex-job", "run", job, program])
    with open(out_file, "rb") as out:
        out.seek(start)
        steps = step_seconds(out.read().decode("latin-1"))
    return seconds, peak_kb, steps


def keep(work, measures, program, seconds, peak_kb, steps):
    """Adds one run of a program to the measures of its rows."""
    for row, m in zip(work.rows, measures):
        if row.program != program:
            continue
        if row.label is None:
            m.seconds.append(seconds)
        elif row.label in steps:
            m.seconds.append(steps[row.label])
        m.peak_kb = max(m.peak_kb, peak_kb)


# (molecule, basis, J/K mode): the job folder of one SCF after onee (exact, or on the grid for a
# grid J/K work), that SCF's output and its peak in kB; solved once per run of this script,
# whichever works share it.
SOLVED = {}
SOLVED_SECONDS = {}  # the CPU seconds of each solved job's SCF


def solved_job(work):
    """A job of the work's molecule, basis and J/K mode whose orbitals one SCF has solved: exact
    (`orbitals --jk analytic`), or on the grid for the grid J/K works."""
    scf_jk = "grid" if work.scf and work.jk == "grid" else "analytic"
    key = (work.xyz, work.basis, work.jk, scf_jk)
    if key not in SOLVED:
        basis = work.basis.replace("*", "s")
        job = make_job(work, JOBS / f"orbitals-{work.xyz.stem}-{basis}-{work.jk}-{scf_jk}")
        run([BIN / "torvex-job", "run", job, "onee"])
        command = [BIN / "torvex-job", "orbitals", job, "--jk", scf_jk]
        output, seconds, peak_kb = run_captured(command)
        (job / "orbitals.out").write_text(output)  # its iteration table and every build's line
        SOLVED[key] = (job, output, peak_kb)
        SOLVED_SECONDS[job] = seconds
    return SOLVED[key]


def measure_lmp2_work(work, runs):
    """The LMP2 gradient passes on a copy of the solved job: their inputs are used up by a run, so
    each run starts from fresh ones; der1a runs between the two passes, untimed."""
    solved, _, _ = solved_job(work)
    job = JOBS / work.name
    shutil.rmtree(job, ignore_errors=True)
    shutil.copytree(solved, job)
    measures = [Measure() for _ in work.rows]
    for _ in range(runs):
        run([BIN / "torvex-job", "lmp2", job, "--amplitudes", "zero"])
        keep(work, measures, "lmp2gda", *run_program(job, "lmp2gda"))
        run([BIN / "torvex-job", "run", job, "der1a"])
        keep(work, measures, "lmp2gdb", *run_program(job, "lmp2gdb"))
    return measures


def measure_mp2_work(work, runs):
    """The MP2 road on copies of the solved job: each run makes the LMP2 inputs afresh, times each
    step as a whole process and then lmp2dip on a copy of the inputs; the road's row adds the
    SCF to the steps of the same run."""
    solved, _, scf_peak_kb = solved_job(work)
    measures = {row.program: Measure() for row in work.rows}
    measures["orbitals"].seconds.append(SOLVED_SECONDS[solved])
    measures["orbitals"].peak_kb = scf_peak_kb
    job, copy = JOBS / work.name, JOBS / f"{work.name}-dipole"
    for _ in range(runs):
        shutil.rmtree(job, ignore_errors=True)
        shutil.copytree(solved, job)
        total = SOLVED_SECONDS[solved]
        for program in MP2_ROAD:
            if program in ("lmp2", "lmp2 --finish"):
                command = [BIN / "torvex-job", "lmp2", job] + program.split()[1:]
            else:
                command = [BIN / "torvex-job", "run", job, program]
            seconds, peak_kb = run(command)
            total += seconds
            measures[program].seconds.append(seconds)
            measures[program].peak_kb = max(measures[program].peak_kb, peak_kb)
            if program == "lmp2":
                shutil.rmtree(copy, ignore_errors=True)
                shutil.copytree(job, copy)
        measures["road"].seconds.append(total)
        measures["road"].peak_kb = max(m.peak_kb for m in measures.values())
        seconds, peak_kb = run([BIN / "torvex-job", "run", copy, "lmp2dip"])
        measures["lmp2dip"].seconds.append(seconds)
        measures["lmp2dip"].peak_kb = max(measures["lmp2dip"].peak_kb, peak_kb)
    return [measures[row.program] for row in work.rows]


def measure_scf_work(work):
    """The J/K builds of the solved job's SCF: the build row holds the median build (the SCF's
    tens of builds are its runs, and their fastest would flatter) and the peak of the whole SCF;
    a set-up row, the job's `torvex-job new`."""
    job, output, peak_kb = solved_job(work)
    builds = [float(seconds) for seconds in JK_BUILD_LINE.findall(output)]
    if not builds:
        sys.exit(f"scripts/benchmark: orbitals printed no J/K build line:\n{output}")
    return [job_setup[job] if row.program == "new" else Measure([statistics.median(builds)], peak_kb)
            for row in work.rows]


def measure_work(work, runs):
    """The measures of the work's rows, in their order."""
    if work.lmp2:
        return measure_lmp2_work(work, runs)
    if work.mp2:
        return measure_mp2_work(work, runs)
    if work.scf:
        return measure_scf_work(work)
    job = make_job(work)
    measures = [Measure() for _ in work.rows]
    for index, program in enumerate(work.programs):
        if index == 1 and work.orbitals:
            run([BIN / "torvex-job", "orbitals", job, "--guess"])
        for _ in range(runs):
            keep(work, measures, program, *run_program(job, program))
    return measures


def print_table(results):
    print("| work | measured | best CPU s | peak MB | to reach |")
    print("|---|---|---|---|---|")
    for work, measures in results:
        for row, m in zip(work.rows, measures):
            best = f"{min(m.seconds):.3f}" if m.seconds else "-"
            print(f"| {work.name} {work.basis} | {row.measured} | {best} | {m.peak_kb / 1024:.0f} | {row.target} |")


def best(results, work_name, measured):
    for work, measures in results:
        if work.name == work_name:
            for row, m in zip(work.rows, measures):
                if row.measured == measured and m.seconds:
                    return min(m.seconds)
    return None


def print_growth(results):
    """The growth from water32 to water64 and from water16 to water32, as a list below the table."""
    lines = []
    for measured in ('the step "onee ints "', "all of der1a"):
        small, large = best(results, "water32", measured), best(results, "water64", measured)
        if small and large:
            lines.append(f"- water32 to water64, {measured}: {large / small:.1f}-fold (to reach: at most 6-fold)")
    for measured, works, target in ((grid_build().measured, ("water16-gridjk", "water32-gridjk"), 4),
                                    (exact_build().measured, ("water16-jk", "water32-jk"), 6.1)):
        small, large = best(results, works[0], measured), best(results, works[1], measured)
        if small and large:
            lines.append(f"- water16 to water32, {measured}: {large / small:.1f}-fold (to reach: at most {target}-fold)")
    if lines:
        print("\n" + "\n".join(lines))


class Arguments(argparse.ArgumentParser):
    """Bad arguments end with the usage and status 1, as every Torvex command does."""

    def error(self, message):
        self.print_usage(sys.stderr)
        self.exit(1, f"{self.prog}: {message}\n")


def main():
    parser = Arguments(prog="scripts/benchmark", description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="only the small works, once (a smoke run)")
    parser.add_argument("--runs", type=int, default=None, help="runs of every program (default 3)")
    names = [w.name + (" (only when named)" if w.named_only else "") for w in WORKS]
    parser.add_argument("works", nargs="*", metavar="work", help=", ".join(names))
    args = parser.parse_args()
    known = {w.name: w for w in WORKS}
    for name in args.works:
        if name not in known:
            parser.error(f"unknown work {name!r}; the works are {', '.join(known)}")
    if args.runs is not None and args.runs < 1:
        parser.error("--runs takes a count of 1 or more")
    runs = args.runs or (1 if args.quick else 3)
    everyday = [w for w in WORKS if (w.small or not args.quick) and not w.named_only]
    works = [known[n] for n in args.works] if args.works else everyday

    results = []
    for work in works:
        what = "the builds of one SCF" if work.scf else f"{runs} run(s) of {', '.join(work.programs)}"
        print(f"{work.name}: {what}", file=sys.stderr, flush=True)
        results.append((work, measure_work(work, runs)))
    print_table(results)
    print_growth(results)


if __name__ == "__main__":
    main()
