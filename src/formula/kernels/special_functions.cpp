#include "formula/kernels/special_functions.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace tabvell::formula::functions {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kEps = DBL_EPSILON;
constexpr double kPi = 3.14159265358979323846;
constexpr double kLnSqrt2Pi = 0.91893853320467274178;  // ln sqrt(2 pi)
constexpr double kEulerGamma = 0.57721566490153286061;

// zeta(k) - 1 for k = 2..40: the Taylor coefficients of ln Gamma(2 + z)
// (tests/cpp/formula/gen_special_coefficients.py).
constexpr double kZetaMinusOne[] = {
    6.4493406684822644e-1,
    2.0205690315959429e-1,
    8.2323233711138192e-2,
    3.6927755143369926e-2,
    1.734306198444914e-2,
    8.3492773819228268e-3,
    4.0773561979443394e-3,
    2.0083928260822144e-3,
    9.9457512781808534e-4,
    4.9418860411946456e-4,
    2.460865533080483e-4,
    1.2271334757848915e-4,
    6.1248135058704829e-5,
    3.0588236307020494e-5,
    1.5282259408651872e-5,
    7.6371976378997623e-6,
    3.8172932649998399e-6,
    1.9082127165539389e-6,
    9.5396203387279611e-7,
    4.7693298678780646e-7,
    2.3845050272773299e-7,
    1.1921992596531107e-7,
    5.960818905125948e-8,
    2.980350351465228e-8,
    1.4901554828365041e-8,
    7.4507117898354295e-9,
    3.7253340247884571e-9,
    1.862659723513049e-9,
    9.3132743241966818e-10,
    4.6566290650337841e-10,
    2.3283118336765055e-10,
    1.164155017270052e-10,
    5.8207720879027009e-11,
    2.9103850444970997e-11,
    1.4551921891041984e-11,
    7.275959835057481e-12,
    3.6379795473786512e-12,
    1.8189896503070659e-12,
    9.0949478402638893e-13
};

// Coefficients d[k][n] of Temme's uniform expansion of the incomplete gamma
// function (tests/cpp/formula/gen_special_coefficients.py).
constexpr int kTemmeK = 25;
constexpr int kTemmeN = 25;
constexpr double kTemme[kTemmeK][kTemmeN] = {
    {-0.3333333333333333, 0.08333333333333333, -0.014814814814814815, 0.0011574074074074073, 0.0003527336860670194, -0.0001787551440329218, 3.919263178522438e-05, -2.185448510679992e-06, -1.85406221071516e-06, 8.296711340953087e-07, -1.7665952736826078e-07, 6.707853543401498e-09, 1.0261809784240309e-08, -4.382036018453353e-09, 9.14769958223679e-10, -2.5514193994946248e-11, -5.830772132550426e-11, 2.4361948020667415e-11, -5.0276692801141755e-12, 1.1004392031956135e-13, 3.371763262400985e-13, -1.392388722418162e-13, 2.8534893807047445e-14, -5.139111834242572e-16, -1.9752288294349442e-15},
    {-0.001851851851851852, -0.003472222222222222, 0.0026455026455026454, -0.0009902263374485596, 0.00020576131687242798, -4.018775720164609e-07, -1.8098550334489977e-05, 7.64916091608111e-06, -1.6120900894563446e-06, 4.647127802807434e-09, 1.378633446915721e-07, -5.752545603517705e-08, 1.1951628599778148e-08, -1.7543241719747647e-11, -1.0091543710600413e-09, 4.162792991842583e-10, -8.56390702649298e-11, 6.067215101604758e-14, 7.1624989648114856e-12, -2.933186643771437e-12, 5.996696365683689e-13, -2.1671786527323313e-16, -4.978339972369262e-14, 2.0291628823713425e-14, -4.13125571381061e-15},
    {0.004133597883597883, -0.0026813271604938273, 0.0007716049382716049, 2.0093878600823047e-06, -0.0001073665322636516, 5.2923448829120125e-05, -1.2760635188618728e-05, 3.423578734096138e-08, 1.3721957309062934e-06, -6.298992138380055e-07, 1.4280614206064242e-07, -2.0477098421990866e-10, -1.409252991086752e-08, 6.228974084922022e-09, -1.3670488396617114e-09, 9.428356159014678e-13, 1.2872252400089318e-10, -5.5645956134363323e-11, 1.197593554636698e-11, -4.1689782251838634e-15, -1.0940640427884595e-12, 4.662239946390136e-13, -9.905105763906907e-14, 1.8931876768373515e-17, 8.859221872591127e-15},
    {0.0006494341563786008, 0.00022947209362139917, -0.0004691894943952557, 0.00026772063206283885, -7.561801671883977e-05, -2.396505113867297e-07, 1.1082654115347302e-05, -5.6749528269915965e-06, 1.4230900732435883e-06, -2.7861080291528143e-11, -1.6958404091930278e-07, 8.099464905388083e-08, -1.9111168485973655e-08, 2.3928620439808118e-12, 2.0620131815488797e-09, -9.460496661855133e-10, 2.1541049775774907e-10, -1.388823336813903e-14, -2.1894761681963938e-11, 9.790998951171684e-12, -2.178219188018096e-12, 6.208819573407901e-17, 2.126978363279737e-13, -9.344688791517433e-14, 2.045367122678285e-14},
    {-0.0008618882909167117, 0.0007840392217200666, -0.0002990724803031902, -1.4638452578843418e-06, 6.641498215465122e-05, -3.968365047179435e-05, 1.1375726970678419e-05, 2.507497226237533e-10, -1.6954149536558305e-06, 8.907507532205309e-07, -2.292934834000805e-07, 2.956794137544049e-11, 2.8865829742708783e-08, -1.4189739437803219e-08, 3.4463580499464896e-09, -2.3024517174528067e-13, -3.9409233028046403e-10, 1.86023389685045e-10, -4.356323005056618e-11, 1.278600101629623e-15, 4.67927502665792e-12, -2.149246470613483e-12, 4.908815614809652e-13, -6.33859148489156e-18, -5.045332069080094e-14},
    {-0.00033679855336635813, -6.972813758365857e-05, 0.0002772753244959392, -0.00019932570516188847, 6.797780477937208e-05, 1.419062920643967e-07, -1.3594048189768693e-05, 8.018470256334202e-06, -2.291481176508095e-06, -3.252473551298454e-10, 3.4652846491085265e-07, -1.8447187191171344e-07, 4.8240967037894184e-08, -1.7989466721743514e-14, -6.306194500013523e-09, 3.162417628774568e-09, -7.840924253697429e-10, 5.192679165254041e-15, 9.358944242306784e-11, -4.513426216163278e-11, 1.0799129993116828e-11, -3.661886712685252e-17, -1.210902069055155e-12, 5.680743584990564e-13, -1.3249659916340829e-13},
    {0.0005313079364639922, -0.0005921664373536939, 0.0002708782096718045, 7.902353232660328e-07, -8.153969367561969e-05, 5.61168275310625e-05, -1.8329116582843375e-05, -3.0796134506033047e-09, 3.465155368803609e-06, -2.0291327396058603e-06, 5.788792863149004e-07, 2.338630673826657e-13, -8.828600746330484e-08, 4.7435958880408125e-08, -1.2545415020710383e-08, 8.649648858010293e-14, 1.6846058979264062e-09, -8.575492823577594e-10, 2.1598224929232125e-10, -7.613230520476153e-16, -2.6639822008536144e-11, 1.3065700536611057e-11, -3.1799163902367977e-12, 4.710976121367431e-18, 3.6902800842763465e-13},
    {0.00034436760689237765, 5.171790908260592e-05, -0.00033493161081142234, 0.0002812695154763237, -0.00010976582244684731, -1.2741009095484485e-07, 2.7744451511563645e-05, -1.8263488805711332e-05, 5.7876949497350525e-06, 4.93875893393627e-10, -1.0595367014026043e-06, 6.166714376110408e-07, -1.7562973359060463e-07, -1.297447328701544e-12, 2.695423606288966e-08, -1.4578352908731272e-08, 3.887645959386175e-09, -3.881002251019412e-17, -5.327994173877286e-10, 2.7437977643314844e-10, -6.995796092070568e-11, 2.589986387486848e-17, 8.856689099669639e-12, -4.403168815871311e-12, 1.0865561947091654e-12},
    {-0.0006526239185953094, 0.0008394987206720873, -0.000438297098541721, -6.969091458420552e-07, 0.00016644846642067547, -0.00012783517679769218, 4.629953263691304e-05, 4.557909867922708e-09, -1.0595271125805195e-05, 6.783342904865167e-06, -2.1075476666258803e-06, -1.7213731432817144e-11, 3.773587741611098e-07, -2.1867506700122867e-07, 6.220228804018927e-08, 6.597703826733e-16, -9.590386497425686e-09, 5.213214492280807e-09, -1.3991589583935709e-09, 5.382058999060575e-16, 1.9484714275467745e-10, -1.0127287556389682e-10, 2.6077347197254926e-11, -5.090418699993299e-18, -3.3721464474854593e-12},
    {-0.0005967612901927463, -7.204895416020011e-05, 0.0006782308837667328, -0.0006401475260262758, 0.00027750107634328704, 1.819700838046515e-07, -8.479507117068503e-05, 6.105192082501531e-05, -2.1073920183404862e-05, -8.858589014125599e-10, 4.5284535953805374e-06, -2.8427815022504407e-06, 8.708234177864641e-07, 3.6886101871706966e-12, -1.534469519070206e-07, 8.862466778790695e-08, -2.5184812301826817e-08, -1.0225912098215092e-14, 3.896947075815478e-09, -2.1267304792235634e-09, 5.737013552805138e-10, -1.8877498501697116e-19, -8.093153869465787e-11, 4.23827232834492e-11, -1.1002224534207725e-11},
    {0.0013324454494800656, -0.0019144384985654776, 0.0011089369134596636, 9.9324041226423e-07, -0.0005087450129309319, 0.00042735056665392886, -0.00016858853767910798, -8.1301893922785e-09, 4.5284402370562144e-05, -3.127053674781734e-05, 1.044986828530338e-05, 4.8435226265680926e-11, -2.148256587345626e-06, 1.329369701097492e-06, -4.029569309210103e-07, -1.756787766632329e-13, 7.014504316366825e-08, -4.040787734999483e-08, 1.1474026743371964e-08, 3.964274685356394e-18, -1.7804938269892715e-09, 9.748026254873165e-10, -2.6405338676507616e-10, 5.79487516340376e-18, 3.764774955354384e-11},
    {0.001579727660730835, 0.00016251626278391583, -0.0020633421035543276, 0.00213896861856891, -0.0010108559391263003, -3.99127055299192e-07, 0.0003623502508476469, -0.00028143901463712157, 0.00010449513336495887, 2.12114184918303e-09, -2.5779417251947842e-05, 1.7281818956040464e-05, -5.641377387290428e-06, -1.1024320105776174e-11, 1.1223224418895174e-06, -6.869339637952674e-07, 2.0653236975414888e-07, 4.6714772409838506e-14, -3.5609886164949055e-08, 2.0470855345905963e-08, -5.809173863328336e-09, -1.3328212875828647e-16, 9.035460439133513e-10, -4.959878251733084e-10, 1.3481607129399748e-10},
    {-0.004072512119514016, 0.00640336283380807, -0.004041016108167662, -2.1837328028662328e-06, 0.002174044180125464, -0.001970044051841889, 0.0008359546974796246, 1.9445447567109655e-08, -0.000257793871204217, 0.00019009987368139304, -6.769649993743896e-05, -1.4440629666426571e-10, 1.5712512518742267e-05, -1.0304008744776894e-05, 3.304517767401387e-06, 7.982976024232571e-13, -6.4097794149313e-07, 3.8894624761300054e-07, -1.161834764494887e-07, -2.8168086305964423e-15, 1.9878012911297094e-08, -1.1407719956357511e-08, 3.2355857064185554e-09, 4.1759462466484876e-20, -5.042311271810582e-10},
    {-0.0059475779383993, -0.0005401647678926045, 0.00879104135507679, -0.009857631558785612, 0.005013469503102154, 1.2807521786221875e-06, -0.0020626019342754685, 0.0017109128573523059, -0.000676953127141338, -6.901154567656214e-09, 0.00018855128143995903, -0.0001339521566349197, 4.626318303352804e-05, 4.003423061332135e-11, -1.0255652921494033e-05, 6.612086372797651e-06, -2.0913022027253007e-06, -2.095177564960382e-13, 3.975602904199325e-07, -2.395621197881589e-07, 7.118288338214586e-08, 8.925574871713252e-16, -1.2101547235064677e-08, 6.935061824833439e-09, -1.966146445385609e-09},
    {0.01740202778752271, -0.02952788094569912, 0.020045875571402798, 7.0289515966903405e-06, -0.012375421071343148, 0.011976293444235255, -0.0054156038466518525, -6.329089339641862e-08, 0.0018855118129005065, -0.001473473274825001, 0.0005551581009770838, 5.240683441255066e-10, -0.00014357913535784835, 9.91812932249433e-05, -3.346083474947831e-05, -3.5755837291098967e-12, 7.1560851960630075e-06, -4.551680262815553e-06, 1.4236576649271474e-06, 1.8803149079275236e-14, -2.662340389892921e-07, 1.5950642189595716e-07, -4.718751467384107e-08, -6.510781264821694e-17, 7.979509102674677e-09},
    {0.03024912416090589, 0.0024817436002649977, -0.049939134373457025, 0.05991564300930787, -0.03248320760162339, -5.721296865210344e-06, 0.015085251778569354, -0.013261324005088445, 0.0055515262632426145, 3.026318225703001e-08, -0.0017229548406756724, 0.0012893570099929638, -0.00046845138348319875, -1.8302599378930445e-10, 0.00011449739014822654, -7.737856522124447e-05, 2.5625836246985202e-05, 1.0766165332658074e-12, -5.324680928242262e-06, 3.3496348630644643e-06, -1.038125312868401e-06, -5.608908533478749e-15, 1.9150821930676722e-07, -1.1418365800203775e-07, 3.365442520915233e-08},
    {-0.09905102088015905, 0.17954011706123485, -0.12989606383463778, -3.1478872752284355e-05, 0.09051063527684813, -0.0928288244111844, 0.04441211283987781, 2.7779236316835886e-07, -0.017229543805449696, 0.014182925050891573, -0.005621416163374734, -2.3959850918638095e-09, 0.0016029634366079909, -0.0011606784674435774, 0.00041001337768153875, 1.8365800753181603e-11, -9.58442565636559e-05, 6.364306233776471e-05, -2.0762506244890635e-05, -1.1806017999805486e-13, 4.213180823912094e-06, -2.6262241337013133e-06, 8.077062049488396e-07, 5.996409690563338e-16, -1.47297373744462e-07},
    {-0.19994542198219728, -0.015056113040026424, 0.3647023946934849, -0.4643519231173355, 0.26640934719197895, 3.403826602714719e-05, -0.13784338709329624, 0.1276467178337056, -0.056213828755200985, -1.7531508854830108e-07, 0.019235592956768112, -0.015088821281095316, 0.005740185445135012, 1.0622382710173866e-09, -0.0015335082692563998, 0.0010819320643228215, -0.0003737251019394563, -6.617090419433389e-12, 8.42636173809102e-05, -5.5150706827484874e-05, 1.7769536448337793e-05, 3.879070571006568e-14, -3.5351369749902462e-06, 2.1865832127706725e-06, -6.681284949240542e-07},
    {0.7243860850402943, -1.3918010932653375, 1.0654143352413967, 0.0001876173868950258, -0.827055011761527, 0.8935243334782841, -0.44971003995291337, -1.6107401567546651e-06, 0.1923559016527109, -0.1659770216004261, 0.06888222268181433, 1.391009172443142e-08, -0.021469115615086628, 0.016228980898865892, -0.005979601617258422, -1.1287468171928069e-10, 0.001516745111978496, -0.0010478634293554165, 0.00035539072889105875, 8.162616536150783e-13, -7.777301344470886e-05, 5.029141389162907e-05, -1.6035083877747675e-05, -5.0260094840152135e-15, 3.1369106037108428e-06},
    {1.6668949727276812, 0.1165462765994632, -3.3288393225018904, 4.469232548286404, -2.6977693045875806, -0.0002600667859891061, 1.5389017615694538, -1.4937962361134611, 0.6888196463323315, 1.3077482004532885e-06, -0.2576296332559629, 0.2109767610212545, -0.08371440835921982, -7.792042747000674e-09, 0.024267923064833764, -0.017813678334552763, 0.006397033038886307, 4.9415957307924725e-11, -0.0015554602758916928, 0.0010561196918773697, -0.00035277184484116647, -3.0939103274354235e-13, 7.528585452877513e-05, -4.8186515801973e-05, 1.5227272261135095e-05},
    {-6.618829886137293, 13.397985455142589, -10.789350606845145, -0.0014352254537875018, 9.23336945961898, -10.456552819547769, 5.510552602903347, 1.2024439690699193e-05, -2.5762961164755818, 2.320744274538718, -1.0045728797216278, -1.0207833106546672e-07, 0.33975092171169696, -0.26720517450758147, 0.10235252851556788, 8.430448585452676e-10, -0.02799828495925492, 0.020066274142830732, -0.007055436896237373, -6.510036896790042e-12, 0.0016562887995937561, -0.0011082898634291512, 0.0003654545342639166, 4.504194082820455e-14, -7.634011300557932e-05},
    {-17.112706061976095, -1.1208044642899115, 37.131966511885445, -52.29827102534896, 33.058589696624615, 0.0024791298976198995, -20.610894034115258, 20.886727751455822, -10.045703956517746, -1.2238783428880736e-05, 4.077013427422142, -3.473667358470283, 1.4329352617303721, 7.135612771732799e-08, -0.4479725716041533, 0.34112666076996123, -0.12699786335106672, -4.5009172627885263e-10, 0.033125776059235765, -0.023274087133486544, 0.008039999749288682, 2.9014850241350154e-12, -0.0018321627125162138, 0.001210814074308124, -0.00039487195597625305},
    {73.89033153567425, -156.80141270402274, 132.2177542759164, 0.013692876877323932, -123.66496885920151, 146.2068939106273, -80.36558772486529, -0.00011259851130717249, 40.770132196180214, -38.210340013274, 17.195222942763678, 9.351478525225111e-07, -6.271615990956665, 5.116899906638013, -2.0319658125917894, -7.68015576927279e-09, 0.5962639690008922, -0.44220765550893937, 0.1607999949801386, 6.105452322399745e-11, -0.04030757967497879, 0.02784872370893079, -0.00947692694339809, -4.5311013227974904e-13, 0.002105335093633221},
    {212.1683709838252, 13.107863022633866, -496.9828593287175, 731.2159526696921, -482.13821720890815, -0.028817248691623405, 326.1672030294732, -343.89340280087987, 171.9519387080629, 0.00014038023228364068, -75.25941959194343, 66.51969983809508, -28.44751976721878, -8.023117747524886e-07, 9.540223647451496, -7.51753014765263, 2.894399900499762, 4.980023807118572e-09, -0.8061515942879215, 0.5848231979048016, -0.20849239270188827, -3.225438491326595e-11, 0.05052804225167161, -0.03441205280628807, 0.011560069800937042},
    {-989.5964309832236, 2192.555536090523, -1928.3586782723344, -0.1592573812157951, 1956.9985945919989, -2407.2514765082165, 1375.6149959328543, 0.0012920686502737788, -752.5941716166408, 731.7166873438302, -341.37023489099647, -1.0517978697205148e-05, 133.56313092981054, -112.76295215735033, 46.31039839600551, 8.49948412810344e-08, -14.510728696418298, 11.111640759871898, -4.169847853971864, -6.787845238126073e-10, 1.1116169295323557, -0.7914772145428005, 0.277441675222115, 5.226168222780974e-12, -0.06531439992499116},
};

// ln Gamma(2 + z) for |z| <= 1/2 by its Taylor series around 2.
double ln_gamma_2p(double z) {
  double sum = (1.0 - kEulerGamma) * z;
  double power = -z;  // (-z)^k after the update below
  for (int k = 2; k <= 40; ++k) {
    power *= -z;
    const double term = kZetaMinusOne[k - 2] * power / k;
    sum += term;
    if (std::fabs(term) <= 1e-17 * std::fabs(sum)) break;
  }
  return sum;
}

// sin(pi x) with the argument reduced exactly, so that it stays accurate
// near the integers.
double sin_pi(double x) {
  double r = std::fmod(std::fabs(x), 2.0);
  if (r > 1.0) r -= 2.0;
  if (r > 0.5) r = 1.0 - r;
  else if (r < -0.5) r = -1.0 - r;
  const double s = std::sin(kPi * r);
  return x < 0 ? -s : s;
}

bool near_pole(double x) {
  return x <= 0 && std::fabs(x - std::round(x)) <= 1e-10;
}

// stirling_error(a) - stirling_error(a + b) for a >= 10 and b >= 0: by the
// Taylor series in b when b is tiny beside a, where the subtraction would
// cancel most of the digits of a result of order b.
double stirling_error_difference(double a, double b) {
  if (b >= 1e-3 * a) return stirling_error(a) - stirling_error(a + b);
  static constexpr double c[] = {1.0 / 12,    -1.0 / 360,       1.0 / 1260, -1.0 / 1680,
                                 1.0 / 1188,  -691.0 / 360360,  1.0 / 156,  -3617.0 / 122400};
  // The first three derivatives of sum c_k a^(1 - 2k).
  double d1 = 0, d2 = 0, d3 = 0;
  for (int k = 1; k <= 8; ++k) {
    const double e = 1.0 - 2.0 * k;  // exponent
    const double p = c[k - 1] * std::pow(a, e - 1.0);
    d1 += p * e;
    d2 += p * e * (e - 1.0) / a;
    d3 += p * e * (e - 1.0) * (e - 2.0) / (a * a);
  }
  return -b * (d1 + b * (d2 / 2.0 + b * d3 / 6.0));
}

// ln(Gamma(a) / Gamma(a + b)) for a >= 10, without the cancellation of the
// two large logarithms.
double ln_gamma_ratio_large(double b, double a) {
  return -a * log1pmx(b / a) + 0.5 * std::log1p(b / a) - b * std::log(a + b) +
         stirling_error_difference(a, b);
}

// --- incomplete gamma --------------------------------------------------------

constexpr int kGammaSeriesCap = 2000;
constexpr int kGammaFractionCap = 2000;

// P(a, x) by its power series; converges geometrically for x < a + 1 and in
// the regions where it is chosen (x <= 0.7 a for large a).
double gamma_p_series(double a, double x) {
  const double factor = gamma_power_term(a, x);
  if (factor == 0.0) return 0.0;
  double r = a, c = 1.0, sum = 1.0;
  for (int i = 0; i < kGammaSeriesCap; ++i) {
    r += 1.0;
    c *= x / r;
    sum += c;
    if (c <= kEps * 0.5 * sum) break;
  }
  return sum * factor / a;
}

// Q(a, x) by its continued fraction (modified Lentz); for x > a + 1 and
// x >= 1.1.
double gamma_q_fraction(double a, double x) {
  const double factor = gamma_power_term(a, x);
  if (factor == 0.0) return 0.0;
  constexpr double kTiny = 1e-300;
  double b = x + 1.0 - a;
  double c = 1.0 / kTiny;
  double d = 1.0 / b;
  double h = d;
  for (int i = 1; i <= kGammaFractionCap; ++i) {
    const double an = -i * (i - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = b + an / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    const double del = d * c;
    h *= del;
    if (std::fabs(del - 1.0) <= kEps * 0.5) break;
  }
  return factor * h;
}

// Q(a, x) for small x (x < 1.1) where P is close to 1: computed directly
// from the series of the lower function without forming 1 - P.
double gamma_q_small_x(double a, double x) {
  double fac = 1.0, sum = 0.0;
  for (int n = 1; n < kGammaSeriesCap; ++n) {
    fac *= -x / n;
    const double term = fac / (a + n);
    sum += term;
    if (std::fabs(term) <= kEps * 0.5 * std::fabs(sum)) break;
  }
  const double log_x = std::log(x);
  const double first = -std::expm1(a * log_x - ln_gamma_1p(a));
  return first - std::exp(a * log_x - ln_gamma(a)) * sum;
}

// Temme's uniform asymptotic expansion, for a > 20 with x within 30% of a:
// the lower (upper false) or the upper tail.
double gamma_temme(double a, double x, bool upper) {
  const double sigma = (x - a) / a;
  double eta = 0.0;
  if (sigma != 0.0) eta = std::copysign(std::sqrt(-2.0 * log1pmx(sigma)), sigma);
  const double sign = upper ? 1.0 : -1.0;
  double result = 0.5 * erfc(sign * eta * std::sqrt(a / 2.0));
  double eta_pow[kTemmeN];
  eta_pow[0] = 1.0;
  for (int n = 1; n < kTemmeN; ++n) eta_pow[n] = eta_pow[n - 1] * eta;
  double sum = 0.0, afac = 1.0, previous = kInf;
  for (int k = 0; k < kTemmeK; ++k) {
    double ck = kTemme[k][0];
    for (int n = 1; n < kTemmeN; ++n) {
      const double term = kTemme[k][n] * eta_pow[n];
      ck += term;
      if (std::fabs(term) < kEps * 0.25 * std::fabs(ck)) break;
    }
    const double term = ck * afac;
    const double size = std::fabs(term);
    if (size > previous) break;  // the asymptotic series starts to diverge
    sum += term;
    if (size < kEps * 0.25 * std::fabs(sum)) break;
    previous = size;
    afac /= a;
  }
  result += sign * std::exp(-0.5 * a * eta * eta) * sum / std::sqrt(2.0 * kPi * a);
  return result;
}

// Q(a, x) for a <= 20 or x outside the band of the uniform expansion.
double gamma_q_direct(double a, double x) {
  if (x < 1.1) {
    const bool use_lower = x < 0.5 ? (-0.4 / std::log(x) < a) : (x * 1.1 < a);
    return use_lower ? 1.0 - gamma_p_series(a, x) : gamma_q_small_x(a, x);
  }
  if (x < a + 1.0) return 1.0 - gamma_p_series(a, x);
  return gamma_q_fraction(a, x);
}

// --- incomplete beta ---------------------------------------------------------

constexpr int kBetaFractionCap = 20000;

// I_x(a, b) by its continued fraction (modified Lentz), times the power term.
double beta_fraction(double x, double y, double a, double b) {
  const double power = beta_power_term(x, y, a, b);
  if (power == 0.0) return 0.0;
  constexpr double kTiny = 1e-300;
  const double qab = a + b, qap = a + 1.0, qam = a - 1.0;
  double c = 1.0;
  // 1 - (a + b) x / (a + 1); above x = 1/2 it is formed from y, which keeps
  // its digits when x lies near 1.
  double d = x < 0.5 ? 1.0 - qab * x / qap : (1.0 - b + qab * y) / qap;
  if (std::fabs(d) < kTiny) d = kTiny;
  d = 1.0 / d;
  double h = d;
  for (int m = 1; m <= kBetaFractionCap; ++m) {
    const double m2 = 2.0 * m;
    double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
    d = 1.0 + aa * d;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = 1.0 + aa / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    h *= d * c;
    aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
    d = 1.0 + aa * d;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = 1.0 + aa / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    const double del = d * c;
    h *= del;
    if (std::fabs(del - 1.0) <= kEps * 0.5) break;
  }
  return power * h / a;
}

// I_x(a, b) by its power series in x, for x <= 0.7 and b x <= 0.7:
// x^a / (a B(a, b)) (1 + a sum_{j>=1} (1 - b)_j x^j / (j! (a + j))).
double beta_power_series(double x, double a, double b) {
  const double lead = std::exp(a * std::log(x) - ln_beta(a, b)) / a;
  if (lead == 0.0) return 0.0;
  double term = 1.0, sum = 0.0;
  for (int j = 1; j < 2000; ++j) {
    term *= (j - b) * x / j;
    const double t = term / (a + j);
    sum += t;
    if (std::fabs(t) <= kEps * 0.25 * std::fabs(sum) || term == 0.0) break;
  }
  return lead * (1.0 + a * sum);
}

// I_x(a, b) = 1 - I_y(b, a) for b < 1 and a small y = 1 - x with a y < 1,
// where the continued fraction crawls: the power series of I_y(b, a) in y,
// with its leading factor G = y^b / (b B(b, a)) taken as -expm1(ln G) so that
// a result of order b keeps its digits when b is tiny.
double beta_complement_series(double y, double a, double b) {
  const double ln_g = b * std::log(y) + ln_gamma_delta(a, b) - ln_gamma_1p(b);
  // sum_{j>=1} (1 - a)_j y^j / (j! (b + j))
  double term = 1.0, sum = 0.0;
  for (int j = 1; j < 400; ++j) {
    term *= (j - a) * y / j;
    const double t = term / (b + j);
    sum += t;
    if (std::fabs(t) <= kEps * 0.25 * std::fabs(sum) || term == 0.0) break;
  }
  return -std::expm1(ln_g) - std::exp(ln_g) * b * sum;
}

// I_x(a, b) - I_x(a + n, b) for a whole n >= 1: a finite sum of positive
// terms, x^a y^b / (a B(a, b)) times sum_i prod_{l<i} (a + b + l)/(a + 1 + l) x.
double beta_step_sum(double a, double b, double x, double y, int n) {
  const double lead = beta_power_term(x, y, a, b) / a;
  if (lead == 0.0 || n <= 1) return lead;
  double d = 1.0, w = 1.0;
  for (int i = 0; i < n - 1; ++i) {
    d *= (a + b + i) / (a + 1.0 + i) * x;
    w += d;
  }
  return lead * w;
}

// I_x(a, b) for a >= 15 and 0 < b <= 1 by the asymptotic expansion of
// Didonato and Morris in terms of the incomplete gamma function Q(b, z),
// z = -(a + (b - 1)/2) ln x: for x near 1, where the continued fraction loses
// digits to cancellation.
double beta_large_a(double a, double b, double x, double y) {
  constexpr int kTerms = 30;
  double c[kTerms], d[kTerms];
  const double bm1 = b - 1.0;
  const double nu = a + bm1 * 0.5;
  const double ln_x = y > 0.375 ? std::log(x) : std::log1p(-y);
  const double z = -nu * ln_x;
  if (!(z > 0)) return kNaN;
  // u = z^b e^-z / Gamma(b) * Gamma(a + b) / (Gamma(a) nu^b)
  const double log_r = -ln_gamma(b) + b * std::log(z) + nu * ln_x;
  const double log_u = log_r + ln_gamma_delta(a, b) - b * std::log(nu);
  const double u = std::exp(log_u);
  if (u == 0.0) return 0.0;
  const double r = gamma_power_term(b, z);
  const double q_r = r > 0 ? incomplete_gamma(b, z).upper / r : 1.0 / z;
  const double v = 0.25 / (nu * nu);
  const double t2 = 0.25 * ln_x * ln_x;
  double j = q_r, sum = j, t = 1.0, cn = 1.0, n2 = 0.0;
  for (int n = 1; n <= kTerms; ++n) {
    const double bp2n = b + n2;
    j = (bp2n * (bp2n + 1.0) * j + (z + bp2n + 1.0) * t) * v;
    n2 += 2.0;
    t *= t2;
    cn /= n2 * (n2 + 1.0);
    c[n - 1] = cn;
    double s = 0.0;
    if (n > 1) {
      double coef = b - n;
      for (int i = 1; i <= n - 1; ++i) {
        s += coef * c[i - 1] * d[n - 1 - i];
        coef += b;
      }
    }
    d[n - 1] = bm1 * cn + s / n;
    const double dj = d[n - 1] * j;
    sum += dj;
    if (std::fabs(dj) <= kEps * 0.5 * sum) break;
  }
  return u * sum;
}

// x - ln(1 + x).
double rlog1(double x) { return -log1pmx(x); }

// Asymptotic expansion of I_x(a, b) for large a and b near the mean (Didonato
// and Morris), with lambda = a - (a + b) x >= 0. The continued fraction needs
// about sqrt(min(a, b)) steps there; this expansion a bounded handful.
double beta_asymptotic(double a, double b, double lambda) {
  constexpr int kTerms = 20;
  constexpr double e0 = 1.12837916709551257390;  // 2/sqrt(pi)
  constexpr double e1 = 0.35355339059327376220;  // 2^(-3/2)
  double a0[kTerms + 1], b0[kTerms + 1], c[kTerms + 1], d[kTerms + 1];
  const double f = a * rlog1(-lambda / a) + b * rlog1(lambda / b);
  const double t = std::exp(-f);
  if (t == 0.0) return 0.0;
  const double z0 = std::sqrt(f);
  const double z = z0 / e1 * 0.5;
  const double z2 = f + f;
  double h, r0, r1, w0;
  if (a < b) {
    h = a / b;
    r0 = 1.0 / (h + 1.0);
    r1 = (b - a) / b;
    w0 = 1.0 / std::sqrt(a * (h + 1.0));
  } else {
    h = b / a;
    r0 = 1.0 / (h + 1.0);
    r1 = (b - a) / a;
    w0 = 1.0 / std::sqrt(b * (h + 1.0));
  }
  a0[0] = r1 * (2.0 / 3.0);
  c[0] = a0[0] * -0.5;
  d[0] = -c[0];
  double j0 = 0.5 / e0 * erfcx(z0);
  double j1 = e1;
  double sum = j0 + d[0] * w0 * j1;
  double s = 1.0, h2 = h * h, hn = 1.0, w = w0, znm1 = z, zn = z2;
  for (int n = 2; n <= kTerms; n += 2) {
    hn *= h2;
    a0[n - 1] = r0 * 2.0 * (h * hn + 1.0) / (n + 2.0);
    const int np1 = n + 1;
    s += hn;
    a0[np1 - 1] = r1 * 2.0 * s / (n + 3.0);
    for (int i = n; i <= np1; ++i) {
      const double r = (i + 1.0) * -0.5;
      b0[0] = r * a0[0];
      for (int m = 2; m <= i; ++m) {
        double bsum = 0.0;
        for (int j = 1; j <= m - 1; ++j) {
          const int mmj = m - j;
          bsum += (j * r - mmj) * a0[j - 1] * b0[mmj - 1];
        }
        b0[m - 1] = r * a0[m - 1] + bsum / m;
      }
      c[i - 1] = b0[i - 1] / (i + 1.0);
      double dsum = 0.0;
      for (int j = 1; j <= i - 1; ++j) dsum += d[i - j - 1] * c[j - 1];
      d[i - 1] = -(dsum + c[i - 1]);
    }
    j0 = e1 * znm1 + (n - 1.0) * j0;
    j1 = e1 * zn + n * j1;
    znm1 *= z2;
    zn *= z2;
    w *= w0;
    const double t0 = d[n - 1] * w * j0;
    w *= w0;
    const double t1 = d[np1 - 1] * w * j1;
    sum += t0 + t1;
    if (std::fabs(t0) + std::fabs(t1) <= kEps * 0.5 * sum) break;
  }
  const double correction = stirling_error(a) + stirling_error(b) - stirling_error(a + b);
  return e0 * t * std::exp(-correction) * sum;
}

// --- inverses ------------------------------------------------------------------

// Solves tail(v) = target for v in [lo, hi], where the tail is monotone in v
// (increasing when `increasing`) and eval(v) gives {tail, |d tail / dv|}.
// Newton steps on the logarithm of the tail (well conditioned down to the
// smallest tails), kept inside a bracket that every evaluation narrows, with
// bisection (geometric across wide positive ranges) whenever a step would
// leave the bracket or the bracket stops shrinking. Bounded by a fixed cap.
template <class Eval>
double solve_tail(Eval eval, double target, double lo, double hi, double v, bool increasing) {
  const double log_target = std::log(target);
  double width_mark = hi - lo;
  for (int iter = 0; iter < 300; ++iter) {
    if (!(v > lo && v < hi)) {
      const double floor_lo = lo > 0 ? lo : std::numeric_limits<double>::denorm_min();
      if (lo >= 0 && hi > 4 * floor_lo) {
        v = std::isfinite(hi) ? std::sqrt(floor_lo) * std::sqrt(hi) : floor_lo * 16;
      } else {
        v = lo + (hi - lo) * 0.5;
      }
    }
    const auto [tail, slope] = eval(v);
    if (std::isnan(tail)) return kNaN;
    if (tail == target) return v;
    if ((tail > target) == increasing) hi = v; else lo = v;
    double next = kNaN;
    if (tail > 0 && slope > 0 && std::isfinite(slope)) {
      const double step = (std::log(tail) - log_target) * tail / slope;
      next = increasing ? v - step : v + step;
      if (std::fabs(next - v) <= 2 * kEps * std::fabs(v)) return next;
    }
    if (hi - lo <= 2 * kEps * std::max(std::fabs(lo), std::fabs(hi))) return lo + (hi - lo) * 0.5;
    if (iter % 4 == 3) {
      // Newton that creeps: force a bisection when the bracket has not
      // halved over the last steps.
      if (hi - lo > 0.5 * width_mark) next = kNaN;
      width_mark = hi - lo;
    }
    v = (next > lo && next < hi) ? next : kNaN;
  }
  return std::isnan(v) ? lo + (hi - lo) * 0.5 : v;
}

// A bracket [lo, hi] within (0, cap] around the root of a monotone tail,
// grown from a guess by squaring factors, so that a dozen steps cover the
// whole range of doubles. lo stays 0 only when the root lies below DBL_MIN;
// hi is cap when the root lies above the last point tried.
template <class Eval>
void bracket_root(Eval eval, double target, double guess, bool increasing, double cap,
                  double& lo, double& hi) {
  lo = 0.0;
  hi = cap;
  double factor = 2.0;
  double v = std::clamp(guess, DBL_MIN, std::min(cap, DBL_MAX));
  for (int i = 0; i < 64; ++i) {
    const double tail = eval(v).first;
    if (std::isnan(tail)) return;
    if ((tail > target) == increasing) {
      hi = v;
      if (lo > 0) return;
      v /= factor;
      if (v < DBL_MIN) return;
    } else {
      lo = v;
      if (hi < cap) return;
      if (v >= cap || v >= DBL_MAX) return;
      v = (v > cap / factor) ? cap : v * factor;
      if (!std::isfinite(v)) v = std::min(cap, DBL_MAX);
    }
    factor = std::min(factor * factor, 1e300);
  }
}

}  // namespace

double log1pmx(double x) {
  if (std::fabs(x) > 0.5) return std::log1p(x) - x;
  // log1p(x) = 2 atanh(t) with t = x / (2 + x); the leading 2t - x is -x t.
  const double t = x / (2.0 + x);
  const double t2 = t * t;
  double sum = 0.0, power = 1.0;
  for (int k = 3; k < 80; k += 2) {
    power *= t2;
    const double term = power / k;
    sum += term;
    if (term <= 1e-17 * sum) break;
  }
  return t * (2.0 * sum - x);
}

double stirling_error(double a) {
  if (a >= 10.0) {
    const double r = 1.0 / a, r2 = r * r;
    return r * (1.0 / 12 +
                r2 * (-1.0 / 360 +
                      r2 * (1.0 / 1260 +
                            r2 * (-1.0 / 1680 +
                                  r2 * (1.0 / 1188 +
                                        r2 * (-691.0 / 360360 +
                                              r2 * (1.0 / 156 + r2 * (-3617.0 / 122400))))))));
  }
  return ln_gamma(a) - (a - 0.5) * std::log(a) + a - kLnSqrt2Pi;
}

double ln_gamma_1p(double x) {
  if (std::isnan(x)) return x;
  if (std::fabs(x) <= 0.5) return ln_gamma_2p(x) - std::log1p(x);
  if (x > 0.5 && x <= 1.5) return ln_gamma_2p(x - 1.0);
  return ln_gamma(1.0 + x);
}

// The arguments are shifted up to 10 by the recurrence, whose terms
// log1p(b/(a+k)) keep the precision when b is tiny, and the large case has
// its own closed form without the cancellation of two large logarithms.
double ln_gamma_delta(double a, double b) {
  if (!(a > 0) || !(b >= 0)) return kNaN;
  double shift = 0.0;
  while (a < 10.0) {
    shift += std::log1p(b / a);
    a += 1.0;
  }
  return -ln_gamma_ratio_large(b, a) - shift;
}

double ln_gamma(double x) {
  if (std::isnan(x)) return x;
  if (x <= 0) {
    if (near_pole(x) || std::isinf(x)) return kNaN;
    // Gamma is negative where floor(x) is odd.
    if (std::fmod(std::floor(x), 2.0) != 0.0) return kNaN;
    return std::log(kPi / std::fabs(sin_pi(x))) - ln_gamma(1.0 - x);
  }
  if (std::isinf(x)) return x;
  if (x < 0.5) return ln_gamma_1p(x) - std::log(x);
  if (x < 1.5) return ln_gamma_1p(x - 1.0);
  if (x < 2.5) return ln_gamma_2p(x - 2.0);
  if (x < 10.0) {
    double z = x, product = 1.0;
    while (z >= 2.5) {
      z -= 1.0;
      product *= z;
    }
    return ln_gamma_2p(z - 2.0) + std::log(product);
  }
  return (x - 0.5) * std::log(x) - x + kLnSqrt2Pi + stirling_error(x);
}

double gamma_function(double x) {
  if (std::isnan(x)) return x;
  if (x == 0 || near_pole(x)) return kNaN;
  if (x > 171.7) return kInf;
  if (x > 0) {
    if (x == std::floor(x)) {
      double product = 1.0;
      for (double k = 2.0; k < x; k += 1.0) product *= k;
      return product;
    }
    return std::exp(ln_gamma(x));
  }
  if (std::isinf(x)) return kNaN;
  // Reflection: Gamma(x) = pi / (sin(pi x) Gamma(1 - x)).
  const double g = gamma_function(1.0 - x);
  if (std::isinf(g)) return 0.0 * sin_pi(x);
  return kPi / (sin_pi(x) * g);
}

double ln_beta(double a, double b) {
  if (!(a > 0) || !(b > 0)) return kNaN;
  if (a > b) std::swap(a, b);  // a <= b
  if (a >= 10.0) {
    const double s = a + b;
    return kLnSqrt2Pi - 0.5 * std::log(b) + (a - 0.5) * std::log(a / s) + b * std::log1p(-a / s) +
           stirling_error(a) + stirling_error(b) - stirling_error(s);
  }
  if (b >= 10.0) return ln_gamma(a) + ln_gamma_ratio_large(a, b);
  return ln_gamma(a) + ln_gamma(b) - ln_gamma(a + b);
}

double gamma_power_term(double a, double x) {
  if (!(a > 0) || !(x >= 0)) return kNaN;
  if (x == 0.0 || std::isinf(x)) return 0.0;
  if (a < 10.0) return std::exp(a * std::log(x) - x - ln_gamma(a));
  // a ln x - x - ln Gamma(a) = a (ln(x/a) - sigma) + ln sqrt(a / 2 pi) - stirling_error(a)
  // with sigma = (x - a)/a; ln(x/a) is taken as log1p(sigma) near a, where it
  // cancels against sigma, and directly far below a, where log1p would
  // magnify the rounding of sigma.
  const double sigma = (x - a) / a;
  const double core = sigma < -0.5 ? std::log(x / a) - sigma : log1pmx(sigma);
  return std::exp(a * core + 0.5 * std::log(a / (2.0 * kPi)) - stirling_error(a));
}

Tails incomplete_gamma(double a, double x) {
  if (std::isnan(a) || std::isnan(x) || !(a > 0) || x < 0) return {kNaN, kNaN};
  if (x == 0.0) return {0.0, 1.0};
  if (std::isinf(x)) return {1.0, 0.0};
  if (std::isinf(a)) return {0.0, 1.0};
  const double spread = std::fabs(x - a) / a;
  if (a > 20.0 && spread < 0.3) return {gamma_temme(a, x, false), gamma_temme(a, x, true)};
  if (x > 1.0 && x > a) {
    const double q = gamma_q_direct(a, x);
    return {1.0 - q, q};
  }
  const double p = gamma_p_series(a, x);
  const double q = (x >= 1.1) ? 1.0 - p : gamma_q_direct(a, x);
  return {p, q};
}

double beta_power_term(double x, double y, double a, double b) {
  if (!(a > 0) || !(b > 0)) return kNaN;
  if (x <= 0 || y <= 0) return 0.0;
  if (a >= 10.0 && b >= 10.0) {
    // Around the mean x0 = a / (a + b): x^a y^b / B(a, b) =
    // sqrt(ab / (2 pi (a + b))) exp(a log1pmx(u) + b log1pmx(v) - corrections)
    // with u = -lambda / a, v = lambda / b, where the logarithms cancel.
    // Far from the mean (u or v below -1/2) the logarithms are taken
    // directly, where log1p would magnify the rounding of u or v.
    const double lambda = (a > b) ? (a + b) * y - b : a - (a + b) * x;
    const double u = -lambda / a, v = lambda / b;
    const double ta = u < -0.5 ? std::log(x * ((a + b) / a)) - u : log1pmx(u);
    const double tb = v < -0.5 ? std::log(y * ((a + b) / b)) - v : log1pmx(v);
    const double e =
        a * ta + b * tb + stirling_error(a + b) - stirling_error(a) - stirling_error(b);
    return std::sqrt(a * b / (2.0 * kPi * (a + b))) * std::exp(e);
  }
  const double ln_x = x > 0.5 ? std::log1p(-y) : std::log(x);
  const double ln_y = y > 0.5 ? std::log1p(-x) : std::log(y);
  return std::exp(a * ln_x + b * ln_y - ln_beta(a, b));
}

Tails incomplete_beta(double x, double y, double a, double b) {
  if (std::isnan(x) || std::isnan(y) || std::isnan(a) || std::isnan(b) || !(a > 0) || !(b > 0)) {
    return {kNaN, kNaN};
  }
  // y decides at the top end: x may have rounded to 1 while y = 1 - x is
  // still a tiny positive number.
  if (x <= 0) return {0.0, 1.0};
  if (y <= 0) return {1.0, 0.0};
  if (std::isinf(a) || std::isinf(b)) return {kNaN, kNaN};
  // Orient the problem so that x lies at or below the mean a / (a + b): that
  // side's tail is then the smaller one and is computed directly.
  double lambda = (a > b) ? (a + b) * y - b : a - (a + b) * x;
  const bool swap = lambda < 0;
  double a0 = a, b0 = b, x0 = x, y0 = y;
  if (swap) {
    lambda = -lambda;
    std::swap(a0, b0);
    std::swap(x0, y0);
  }
  double w;
  if (std::min(a0, b0) > 100.0 && lambda <= 0.03 * std::min(a0, b0)) {
    w = beta_asymptotic(a0, b0, lambda);
  } else if (x0 <= 0.7 && b0 * x0 <= 0.7) {
    w = beta_power_series(x0, a0, b0);
  } else if (b0 < 1.0 && y0 < 0.1 && a0 * y0 < 1.0) {
    w = beta_complement_series(y0, a0, b0);
  } else if (a0 >= 15.0 && b0 < 40.0 && y0 < 0.3) {
    // Split b0 into its fraction bf in (0, 1] and n whole steps:
    // I_x(a, b) = I_x(a, bf) + [I_y(bf, a) - I_y(bf + n, a)].
    int n = static_cast<int>(b0);
    double bf = b0 - n;
    if (bf == 0.0) {
      --n;
      bf = 1.0;
    }
    w = beta_large_a(a0, bf, x0, y0);
    if (n > 0) w += beta_step_sum(bf, a0, y0, x0, n);
  } else {
    w = beta_fraction(x0, y0, a0, b0);
  }
  w = std::clamp(w, 0.0, 1.0);
  const double w1 = 1.0 - w;
  return swap ? Tails{w1, w} : Tails{w, w1};
}

double erf(double x) { return std::erf(x); }
double erfc(double x) { return std::erfc(x); }

double erfcx(double x) {
  if (std::isnan(x)) return x;
  if (x < 2.0) return std::exp(x * x) * std::erfc(x);
  if (std::isinf(x)) return 0.0;
  // Continued fraction erfcx(x) = (1/sqrt(pi)) / (x + (1/2)/(x + 1/(x + (3/2)/(x + ...)))),
  // fast for x >= 2 (modified Lentz).
  constexpr double kTiny = 1e-300;
  double f = x, c = x, d = 0.0;
  for (int n = 1; n <= 500; ++n) {
    const double an = n * 0.5;
    d = x + an * d;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = x + an / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    const double del = c * d;
    f *= del;
    if (std::fabs(del - 1.0) <= kEps * 0.5) break;
  }
  return 0.56418958354775628695 / f;  // 1/sqrt(pi)
}

double norm_s_pdf(double z) { return std::exp(-0.5 * z * z) / 2.5066282746310002; }

double norm_s_cdf(double z) {
  if (std::isnan(z)) return z;
  return 0.5 * erfc(-z / 1.4142135623730951);
}

double norm_s_sf(double z) {
  if (std::isnan(z)) return z;
  return 0.5 * erfc(z / 1.4142135623730951);
}

double norm_s_inv_acklam(double p) {
  static constexpr double a[] = {-39.69683028665376, 220.9460984245205, -275.9285104469687,
                                 138.357751867269,   -30.66479806614716, 2.506628277459239};
  static constexpr double b[] = {-54.47609879822406, 161.5858368580409, -155.6989798598866,
                                 66.80131188771972,  -13.28068155288572};
  static constexpr double c[] = {-0.007784894002430293, -0.3223964580411365, -2.400758277161838,
                                 -2.549732539343734,    4.374664141464968,   2.938163982698783};
  static constexpr double d[] = {0.007784695709041462, 0.3224671290700398, 2.445134137142996,
                                 3.754408661907416};
  const auto tail = [&](double q) {
    return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
           ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
  };
  if (p < 0.02425) return tail(std::sqrt(-2.0 * std::log(p)));
  if (p > 0.97575) return -tail(std::sqrt(-2.0 * std::log(1.0 - p)));
  const double q = p - 0.5, r = q * q;
  return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
         (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
}

double normal_quantile(double p) {
  if (!(p > 0 && p < 1)) return kNaN;
  if (p > 0.5) return -normal_quantile(1.0 - p);
  if (p == 0.5) return 0.0;
  // Acklam's start, then Halley steps on the lower tail (where Phi is
  // computed to full relative precision).
  double z = norm_s_inv_acklam(p);
  for (int step = 0; step < 3; ++step) {
    const double d = norm_s_cdf(z) - p;
    const double f = norm_s_pdf(z);
    if (!std::isfinite(d) || !(f > 0) || !std::isfinite(f)) break;
    double e = d / f;
    e = e / (1.0 + z * e / 2.0);
    z -= e;
    if (std::fabs(e) <= 1e-16 * std::fabs(z)) break;
  }
  return z;
}

double gamma_quantile(double a, double p, bool upper) {
  if (!(a > 0) || !(p >= 0 && p <= 1)) return kNaN;
  if (p == (upper ? 1.0 : 0.0)) return 0.0;
  if (p == (upper ? 0.0 : 1.0)) return kInf;
  // Solve on the smaller tail, whose target is then at most 1/2 and exact.
  const bool solve_lower = (upper == (p > 0.5));
  const double target = p > 0.5 ? 1.0 - p : p;
  const auto eval = [&](double v) {
    const Tails t = incomplete_gamma(a, v);
    return std::pair<double, double>{solve_lower ? t.lower : t.upper, gamma_power_term(a, v) / v};
  };
  // Start: Wilson-Hilferty, or for a small lower tail x = (p Gamma(a + 1))^(1/a).
  const double lower_p = solve_lower ? target : 1.0 - target;
  const double z = norm_s_inv_acklam(std::clamp(lower_p, 1e-300, 1.0 - 1e-16));
  const double h = 1.0 / (9.0 * a);
  double guess = a * std::pow(std::max(1.0 - h + z * std::sqrt(h), 1e-3), 3.0);
  if (solve_lower && (a < 1.0 || guess < 1e-3 * a)) {
    // P(a, x) ~ x^a / Gamma(a + 1) for small x; a root below the smallest
    // double rounds to 0.
    const double log_x = (std::log(target) + ln_gamma_1p(a)) / a;
    if (log_x < -745.0) return 0.0;
    guess = std::exp(log_x);
  }
  if (!(guess > 0) || !std::isfinite(guess)) guess = a;
  double lo, hi;
  bracket_root(eval, target, guess, solve_lower, kInf, lo, hi);
  return solve_tail(eval, target, lo, hi, guess, solve_lower);
}

UnitPoint beta_quantile(double a, double b, double p, bool upper) {
  if (!(a > 0) || !(b > 0) || !(p >= 0 && p <= 1)) return {kNaN, kNaN};
  if (p == (upper ? 1.0 : 0.0)) return {0.0, 1.0};
  if (p == (upper ? 0.0 : 1.0)) return {1.0, 0.0};
  const bool solve_lower = (upper == (p > 0.5));
  const double target = p > 0.5 ? 1.0 - p : p;
  // The point lies left of 1/2 when the solved tail at 1/2 is on the far side
  // of the target. The variable v is then x, otherwise 1 - x, so that v <= 1/2
  // and both x and 1 - x come out accurate.
  const Tails mid = incomplete_beta(0.5, 0.5, a, b);
  const bool left = solve_lower ? mid.lower >= target : mid.upper <= target;
  const bool increasing = (solve_lower == left);
  const auto eval = [&](double v) {
    const double x = left ? v : 1.0 - v;
    const double y = left ? 1.0 - v : v;
    const Tails t = incomplete_beta(x, y, a, b);
    return std::pair<double, double>{solve_lower ? t.lower : t.upper,
                                     beta_power_term(x, y, a, b) / (x * y)};
  };
  // Near 0 the solved tail behaves like v^s / (s B(a, b)) with s = a (or b
  // on the right): a root below the smallest double rounds to 0.
  const double s = left ? a : b;
  const double log_v = (std::log(target) + std::log(s) + ln_beta(a, b)) / s;
  if (increasing && log_v < -745.0) return left ? UnitPoint{0.0, 1.0} : UnitPoint{1.0, 0.0};
  const double guess = std::clamp(left ? a / (a + b) : b / (a + b), DBL_MIN, 0.5);
  double lo, hi;
  bracket_root(eval, target, guess, increasing, 0.5, lo, hi);
  const double v = solve_tail(eval, target, lo, hi, guess, increasing);
  return left ? UnitPoint{v, 1.0 - v} : UnitPoint{1.0 - v, v};
}

}  // namespace tabvell::formula::functions
