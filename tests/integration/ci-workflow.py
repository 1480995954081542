#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the shell steps of a GitHub Actions workflow on this machine, as a runner would run its jobs.

    ci-workflow.py WORKFLOW REPOSITORY [NAME=DIR]...

Each job runs once per combination of its matrix, in order, in a copy of REPOSITORY (the consumer's
repository, checked out by the first actions/checkout step) under the scratch directory. A checkout of
another repository (`repository: ${{ vars.NAME }}`) links the directory DIR given as NAME=DIR. Every `run:` step runs as the runner runs it, with `bash
--noprofile --norc -eo pipefail`, the job's and the step's `env`, RUNNER_TEMP, GITHUB_WORKSPACE, and
what earlier steps wrote to GITHUB_ENV and GITHUB_PATH. `${{ matrix.X }}` and `${{ vars.X }}` are
filled in; any other expression, or another action, is an error. A failing step ends its job; the
exit status is that of the first failing job."""
import itertools
import os
import re
import shutil
import subprocess
import sys

import yaml

EXPRESSION = re.compile(r"\$\{\{\s*([^}]*?)\s*\}\}")


def fill(text, context):
    def value(match):
        name = match.group(1)
        scope, _, key = name.partition(".")
        if scope not in context or key not in context[scope]:
            sys.exit(f"ci-workflow: cannot evaluate ${{{{ {name} }}}}")
        return str(context[scope][key])
    return EXPRESSION.sub(value, str(text))


def read_lines(path):
    """The lines of GITHUB_ENV (NAME=value; the NAME<<DELIMITER form is not read) or GITHUB_PATH (a
    directory each)."""
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as lines:
        return [line.rstrip("\n") for line in lines if line.strip()]


def runner_environment():
    """The caller's environment without what would point the consumer's tests at another vantor-mock
    (the suite's own constants file and module, the module's settings): a runner has none of them."""
    return {key: value for key, value in os.environ.items()
            if key not in ("MOCK_CONSTANTS", "MODULE") and not key.startswith("VANTOR_MOCK_")}


def run_job(name, job, matrix, repository, checkouts, scratch):
    label = name + "".join(f" {key}={value}" for key, value in matrix.items())
    print(f"== job {label}", flush=True)
    context = {"matrix": matrix, "vars": {key: key for key in checkouts}}
    work = os.path.join(scratch, "-".join([name, *map(str, matrix.values())]))
    workspace = os.path.join(work, "workspace")
    temp = os.path.join(scratch, "runner-temp")  # shared by the jobs, as a cache would be
    os.makedirs(temp, exist_ok=True)
    env_file, path_file = os.path.join(work, "github-env"), os.path.join(work, "github-path")
    job_env = {key: fill(value, context) for key, value in (job.get("env") or {}).items()}
    for number, step in enumerate(job["steps"], 1):
        if "uses" in step:
            action = step["uses"].split("@")[0]
            if action != "actions/checkout":
                sys.exit(f"ci-workflow: step {number}: cannot run the action {step['uses']}")
            with_ = step.get("with") or {}
            if "repository" not in with_:
                shutil.copytree(repository, workspace, symlinks=True)
            else:
                variable = fill(with_["repository"], context)
                if variable not in checkouts:
                    sys.exit(f"ci-workflow: no checkout given for {with_['repository']}")
                os.symlink(checkouts[variable], os.path.join(workspace, with_.get("path", ".")))
            continue
        title = fill(step.get("name", f"step {number}"), context)
        print(f"-- {title}", flush=True)
        env = dict(runner_environment(), RUNNER_TEMP=temp, GITHUB_WORKSPACE=workspace, GITHUB_ENV=env_file,
                   GITHUB_PATH=path_file, **job_env)
        for line in read_lines(env_file):
            key, _, value = line.partition("=")
            env[key] = value
        env["PATH"] = os.pathsep.join([*reversed(read_lines(path_file)), env["PATH"]])
        env.update({key: fill(value, context) for key, value in (step.get("env") or {}).items()})
        script = os.path.join(work, f"step-{number}.sh")
        with open(script, "w", encoding="utf-8") as out:
            out.write(fill(step["run"], context))
        if step.get("shell", "bash") != "bash":
            sys.exit(f"ci-workflow: step {number}: only bash steps run here")
        rc = subprocess.run(["bash", "--noprofile", "--norc", "-eo", "pipefail", script], cwd=workspace, env=env,
                            stdin=subprocess.DEVNULL).returncode
        if rc != 0:
            print(f"-- {title}: exit {rc}", flush=True)
            return rc
    return 0


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    workflow, repository = sys.argv[1], sys.argv[2]
    checkouts = dict(argument.split("=", 1) for argument in sys.argv[3:])
    scratch = os.environ.get("VANTOR_WORK") or sys.exit("ci-workflow: VANTOR_WORK must name a scratch directory")
    with open(workflow, encoding="utf-8") as text:
        jobs = yaml.safe_load(text)["jobs"]
    status = 0
    for name, job in jobs.items():
        matrix = (job.get("strategy") or {}).get("matrix") or {}
        keys = list(matrix)
        for values in itertools.product(*(matrix[key] for key in keys)):
            status = run_job(name, job, dict(zip(keys, values)), repository, checkouts, scratch) or status
    return status


if __name__ == "__main__":
    sys.exit(main())
