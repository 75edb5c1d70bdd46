// The host's argument arrays unpacked once into named records.
#include "cif/cif_fits.h"

namespace {

// What both kinds of fit read.  The arguments of the constant effects are
// left to semi_args(), so that a time-varying fit never reads them; status is
// kept as an address, read by the time-varying fits only.
CifData shared_data(CIF_SEMI_PARAMS) {
    (void)scoreproc;
    (void)unused1;
    (void)unused2;
    (void)semi;
    (void)gam;
    (void)gamvar;
    (void)Z;
    (void)ncolZ;
    (void)iidgam;
    (void)tpow;
    (void)zdesign;
    (void)pz;
    CifData d{};
    d.times = times;
    d.T = *Ntimes;
    d.ptime = ptime;
    d.status = status;
    d.cause = cause;
    d.Gcens = Gcens;
    d.X = X;
    d.n = *npersons;
    d.ncolX = *ncolX;
    d.maxiter = *maxiter;
    d.est = est;
    d.estvar = estvar;
    d.resample = resample;
    d.nsim = *nsim;
    d.simstat = simstat;
    d.obsstat = obsstat;
    d.obsproc = obsproc;
    d.simproc = simproc;
    d.trim = *trim;
    d.link = *link;
    d.bconst = bconst;
    d.targetcause = *targetcause;
    d.testtype = *testtype;
    d.trace = *trace;
    d.iidest = iidest;
    d.iidflag = *iidflag;
    d.cluster = cluster;
    d.nclust = *nclust;
    d.freqfixed = *freqfixed;
    d.freq = freq;
    d.iidfreq = iidfreq;
    d.q = *ng;
    d.nhap = *nhap;
    d.pairs = pairs;
    d.npairs = npairs;
    d.xdesign = xdesign;
    d.env = env;
    d.px = *px;
    d.freqdesign = freqdesign;
    d.traceprs = *traceprs;
    return d;
}

}  // namespace

SemiArgs semi_args(CIF_SEMI_PARAMS) {
    SemiArgs a{};
    a.d = shared_data(CIF_SEMI_ARGS);
    a.d.status = nullptr;  // not read by the semiparametric fits
    a.z = ZDesign{Z, *ncolZ, zdesign, *pz};
    a.gam = gam;
    a.gamvar = gamvar;
    a.tpow = tpow;
    a.iidgam = iidgam;
    return a;
}

TimeVaryingArgs timevarying_args(CIF_TIMEVARYING_PARAMS) {
    return TimeVaryingArgs{shared_data(CIF_SEMI_ARGS), betastart, scoreproc};
}
